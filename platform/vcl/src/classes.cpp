// TObject, TComponent and the string lists.
#include "vcl/classes.h"

#include "vcl/exceptions.h"
#include "vcl/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {
// Registers the handler signature that takes one TObject pointer with the class library's registry
// during static initialisation, before main runs.
const bool registered = vcl::RegisterEvent<TObject *>();
} // namespace

// Runs BeforeDestruction and then deletes this object, so it must have been created with new, and
// any pointer to it dangles afterwards.
void TObject::Free() {
  BeforeDestruction();
  delete this;
}

// ---------------------------------------------------------------------------
// TComponent

TComponent::TComponent(TComponent *AOwner) : TPersistent(AOwner) {}

// Frees the owned components while this object is still a TComponent, before the base destructors
// run.
TComponent::~TComponent() {
  DestroyComponents();
}

TComponent *TComponent::GetOwner() const {
  return qobject_cast<TComponent *>(parent());
}

AnsiString TComponent::GetName() const {
  return AnsiString(objectName().toStdString());
}

void TComponent::SetName(const AnsiString &Value) {
  setObjectName(QString::fromStdString(Value.str()));
}

// Owned components are the QObject children that are TComponents, in child order. The list is
// rebuilt on every call, so each indexed access scans the children again.
std::vector<TComponent *> TComponent::ownedComponents() const {
  std::vector<TComponent *> owned;
  for (QObject *child : children())
    if (auto *component = qobject_cast<TComponent *>(child))
      owned.push_back(component);
  return owned;
}

int TComponent::GetComponentCount() const {
  return static_cast<int>(ownedComponents().size());
}

// Index counts only TComponent children; for example, Index 2 with two owned components throws
// with "(2)" in the message.
TComponent *TComponent::Components(int Index) const {
  auto owned = ownedComponents();
  if (Index < 0 || Index >= static_cast<int>(owned.size()))
    throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
  return owned[static_cast<size_t>(Index)];
}

// Searches direct children only, matches names case-insensitively, and returns the first match in
// child order, or null if none matches.
TComponent *TComponent::FindComponent(const AnsiString &AName) const {
  const QString wanted = QString::fromStdString(AName.str());
  for (TComponent *component : ownedComponents())
    if (component->objectName().compare(wanted, Qt::CaseInsensitive) == 0)
      return component;
  return nullptr;
}

// Frees from the last owned component and reads the list again after each Free, so a component
// that an earlier destruction removed is never touched; the loop ends when no TComponent child is
// left.
void TComponent::DestroyComponents() {
  for (auto owned = ownedComponents(); !owned.empty(); owned = ownedComponents())
    owned.back()->Free();
}

// ---------------------------------------------------------------------------
// String lists

namespace vcl {

// Splits at CR, LF or CRLF; a trailing break adds no empty last line. For example, "a\r\nb\n\nc"
// gives a, b, an empty line and c, and empty text gives no lines.
std::vector<AnsiString> SplitLines(const AnsiString &text) {
  std::vector<AnsiString> lines;
  const std::string &s = text.str();
  size_t start = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '\r' && s[i] != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(s.substr(start, i - start));
    // CR followed by LF counts as one break: the LF is skipped so that it does not produce an
    // extra empty line.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
      ++i;
    start = ++i;
  }
  if (start < s.size())
    lines.emplace_back(s.substr(start));
  return lines;
}

} // namespace vcl

// Every line ends in CRLF, the last one included, so passing this result to SetTextStr gives back
// the same lines.
AnsiString TStrings::GetTextStr() const {
  std::string text;
  for (int i = 0; i < GetCount(); ++i) {
    text += Get(i).str();
    text += "\r\n";
  }
  return AnsiString(std::move(text));
}

// Clears first, so afterwards the list holds exactly the lines of Value.
void TStrings::SetTextStr(const AnsiString &Value) {
  Clear();
  for (const AnsiString &line : vcl::SplitLines(Value))
    Add(line);
}

void TStrings::LoadFromFile(const AnsiString &FileName) {
  // Read-only; Linux has no share modes, so others may read and write meanwhile.
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // A directory can be opened read-only, so fstat is used to rule it out. Each of these failures
  // closes any open descriptor and throws EFOpenError.
  if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (fd >= 0)
      ::close(fd);
    throw EFOpenError(vcl::CannotOpenFileMessage(FileName));
  }
  std::string contents;
  char buffer[65536];
  // Reads until end of file and retries reads that a signal interrupted (EINTR); any other read
  // error closes the file and throws EReadError.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      contents.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      throw EReadError("Stream read error");
    }
  }
  ::close(fd);
  // The bytes are taken as they are, with no change of encoding; SetTextStr then splits them into
  // lines.
  SetTextStr(AnsiString(std::move(contents)));
}

// Throws unless Index lies in 0..Count-1.
AnsiString TStringList::Get(int Index) const {
  if (Index < 0 || Index >= GetCount())
    throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
  return lines_[static_cast<size_t>(Index)];
}

// Appends at the end and returns the new line's index, for example 0 for the first line.
int TStringList::Add(const AnsiString &S) {
  lines_.push_back(S);
  return GetCount() - 1;
}
