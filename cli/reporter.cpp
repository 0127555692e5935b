/*
 * Two Reporter implementations, chosen by MakeReporter. TextReporter writes human-readable lines,
 * passes device text through TerminalText or Quoted, and keeps a progress object chosen at
 * UploadStarted. Each Line call first ends an open terminal progress line. JsonReporter writes one
 * JsonLine per event and emits progress only when the percentage changes.
 */
#include "reporter.h"

#include "core/upload_share.h"
#include "json_line.h"
#include "text_escape.h"
#include "units.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace {

std::string Quoted(std::string_view text) {
  return QuotedTerminalText(text);
}

std::string PasswordRefusal(const PasswordAnswer &answer) {
  return "refused (result " + std::to_string(answer.result) + ", detail " +
         std::to_string(answer.detail) + ")";
}

// Zero or negative seconds give a rate of 0 instead of a division by zero.
double Rate(std::uint64_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds : 0.0;
}

class TextReporter final : public Reporter {
public:
  TextReporter(bool terminal, Write write, Now now)
      : terminal_(terminal), write_(std::move(write)), now_(std::move(now)) {}

  void Listed(const DeviceInfo &device) override {
    // Tab-separated, so that names with blanks keep their column.
    std::string row = TerminalText(device.ip) + "\t" + MacText(device.mac) + "\t" +
                      Quoted(device.name) + "\t" + Quoted(device.secondText);
    for (const std::string &address : device.addresses)
      row += "\t" + TerminalText(address);
    // The last column is the local interface and its address, or "-" when none is known.
    row += "\t" + (device.localInterface.empty()
                       ? std::string("-")
                       : TerminalText(device.localInterface) + " " + device.localAddress);
    Line(row);
  }
  void Found(const DeviceInfo &device) override {
    Line("device: " + TerminalText(device.ip) + " " + MacText(device.mac) + " " +
         Quoted(device.name));
  }
  void Password(const PasswordAnswer &answer) override {
    Line("password: " + std::string(answer.accepted ? "accepted" : PasswordRefusal(answer)) +
         " by " + TerminalText(answer.ip));
  }
  void UploadStarted(std::uint64_t total) override {
    // The header goes out through Line before the new progress object replaces the previous one,
    // so an earlier terminal line is ended first.
    Line("upload: " + std::to_string(total) + " bytes (" + ByteSize(total) + ")");
    if (terminal_)
      progress_.emplace<TerminalProgress>(write_, total, now_);
    else
      progress_.emplace<TenthsProgress>(write_, total);
  }
  void Progress(std::uint64_t bytes) override {
    // Before UploadStarted the variant holds monostate, and progress reports are ignored.
    std::visit(
        [bytes](auto &progress) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(progress)>, std::monostate>)
            progress.Update(bytes);
        },
        progress_);
  }

  void ListDone(std::size_t devices, unsigned waitMs) override {
    // Singular only for exactly 1: "1 device", "0 devices".
    Line("done: " + std::to_string(devices) + (devices == 1 ? " device" : " devices") +
         " answered within " + std::to_string(waitMs) + " ms");
  }
  void CheckDone(const DeviceInfo &device) override {
    Line("done: " + TerminalText(device.ip) + " " + Quoted(device.name) + " accepted the password");
  }
  void UpgradeDone(const UpgradeSummary &summary) override {
    Line("done: upgraded " + TerminalText(summary.device.ip) + " " + Quoted(summary.device.name) +
         ": " + std::to_string(summary.bytes) + " bytes in " + Seconds(summary.seconds) + " (" +
         ByteRate(Rate(summary.bytes, summary.seconds)) + "), sha256 " + summary.sha256);
  }
  // The reason may carry a device's text: escaped like every device text.
  void Failed(ExitCode, std::string_view reason) override {
    Line("error: " + TerminalText(reason));
  }

private:
  // A whole line; an unfinished progress line is ended first.
  void Line(const std::string &text) {
    // Finish writes a newline only if a progress line was drawn; otherwise the text follows
    // directly.
    if (auto *line = std::get_if<TerminalProgress>(&progress_))
      line->Finish();
    write_(text + "\n");
  }

  bool terminal_;
  Write write_;
  Now now_;
  std::variant<std::monostate, TerminalProgress, TenthsProgress> progress_;
};

class JsonReporter final : public Reporter {
public:
  explicit JsonReporter(Write write) : write_(std::move(write)) {}

  void Listed(const DeviceInfo &device) override {
    JsonLine line = DeviceLine(device);
    // With no local interface both keys are still emitted as null, so every device row has the
    // same keys.
    if (device.localInterface.empty())
      line.Null("interface").Null("local_ip");
    else
      line.Text("interface", device.localInterface).Text("local_ip", device.localAddress);
    Emit(line);
  }
  void Found(const DeviceInfo &device) override { Device(device); }
  void Password(const PasswordAnswer &answer) override {
    JsonLine line("password");
    line.Text("ip", answer.ip).Bool("accepted", answer.accepted);
    // result and detail are included only when the password is refused.
    if (!answer.accepted)
      line.Number("result", answer.result).Number("detail", answer.detail);
    Emit(line);
  }
  void UploadStarted(std::uint64_t total) override {
    total_ = total;
    // Resetting to -1 makes sure the first report of each upload is emitted, even at 0%.
    lastPercent_ = -1;
  }
  void Progress(std::uint64_t bytes) override {
    const int percent = PercentDone(bytes, total_);
    // Repeated block reports in the same percent produce no further events, so at most one event
    // per percent is written.
    if (percent == lastPercent_)
      return;
    lastPercent_ = percent;
    Emit(JsonLine("progress")
             .Number("bytes", static_cast<std::int64_t>(bytes))
             .Number("total", static_cast<std::int64_t>(total_))
             .Number("percent", percent));
  }

  void ListDone(std::size_t devices, unsigned waitMs) override {
    Emit(JsonLine("done")
             .Text("command", "list")
             .Number("devices", static_cast<std::int64_t>(devices))
             .Number("wait_ms", waitMs));
  }
  void CheckDone(const DeviceInfo &device) override {
    Emit(JsonLine("done").Text("command", "check").Text("ip", device.ip).Text("name", device.name));
  }
  void UpgradeDone(const UpgradeSummary &summary) override {
    Emit(JsonLine("done")
             .Text("command", "upgrade")
             .Text("ip", summary.device.ip)
             .Text("name", summary.device.name)
             .Number("bytes", static_cast<std::int64_t>(summary.bytes))
             .Decimal("seconds", summary.seconds)
             .Decimal("bytes_per_second", Rate(summary.bytes, summary.seconds))
             .Text("sha256", summary.sha256));
  }
  void Failed(ExitCode code, std::string_view reason) override {
    Emit(JsonLine("error").Number("code", ToInt(code)).Text("reason", reason));
  }

private:
  void Device(const DeviceInfo &device) { Emit(DeviceLine(device)); }
  static JsonLine DeviceLine(const DeviceInfo &device) {
    JsonLine line("device");
    line.Text("ip", device.ip)
        .Text("mac", MacText(device.mac))
        .Text("name", device.name)
        .Text("second_text", device.secondText)
        .Texts("addresses",
               std::vector<std::string>(device.addresses.begin(), device.addresses.end()));
    return line;
  }
  void Emit(const JsonLine &line) { write_(line.str() + "\n"); }

  Write write_;
  std::uint64_t total_ = 0;
  int lastPercent_ = -1;
};

} // namespace

// JSON output ignores `now`; Terminal and Plain differ only in which progress class TextReporter
// creates.
std::unique_ptr<Reporter> MakeReporter(OutputStyle style, Write write, Now now) {
  if (style == OutputStyle::Json)
    return std::make_unique<JsonReporter>(std::move(write));
  return std::make_unique<TextReporter>(style == OutputStyle::Terminal, std::move(write),
                                        std::move(now));
}
