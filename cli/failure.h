// How a command ends when it does not succeed: the exit code and the reason that
// the run's summary line gives.
#pragma once

#include "exit_codes.h"

#include <exception>
#include <string>
#include <utility>

class Failure : public std::exception {
public:
  Failure(ExitCode code, std::string reason) : code_(code), reason_(std::move(reason)) {}

  ExitCode code() const { return code_; }
  const std::string &reason() const { return reason_; }
  const char *what() const noexcept override { return reason_.c_str(); }

private:
  ExitCode code_;
  std::string reason_;
};
