/*
 * Turns the text of a settings file into a list of chunks, edits single values in it and turns it
 * back into text. Parse splits the text into physical lines and groups them into chunks, each
 * holding its raw lines beside the key, name or value read from them. Lookups use only the parsed
 * fields and Serialize writes only the raw lines, so a change to a value must update both. Empty
 * and Parse put the format line in the first chunk, and later code relies on that chunk and on
 * every chunk having at least one line.
 */
#include "app/settings/reg_file.h"

#include <cstddef>
#include <cstdint>

namespace zq::app {

namespace {

constexpr std::string_view kFormatLine = "REGEDIT4";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Bytes per line of a hex list before it continues on the next line.
constexpr std::size_t kHexBytesPerLine = 24;
constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z are folded; bytes of 0x80 and above must match exactly, whatever the locale.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parses 1 to 8 hex digits.
std::optional<std::uint32_t> ParseHex32(std::string_view s) {
  // Eight digits fill the 32 bits exactly, so the shift below never pushes a set bit out.
  if (s.empty() || s.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  return v;
}

// Reads a quoted text starting at s[0] == '"', with the escapes \\ and \". Consumes the closing
// quote from `s`.
std::optional<std::string> ParseQuoted(std::string_view& s) {
  std::string out;
  // Starts behind the opening quote, which the caller has already checked. On failure `s` is left
  // as it was.
  std::size_t i = 1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // A backslash before any other character, or as the last one, makes the text invalid instead
      // of being kept as it stands.
      if (i + 1 >= s.size() || (s[i + 1] != '\\' && s[i + 1] != '"')) return std::nullopt;
      out.push_back(s[++i]);
      continue;
    }
    out.push_back(c);
  }
  return std::nullopt;  // no closing quote
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Only a comment may follow the data on its line.
bool OnlyCommentLeft(std::string_view rest) {
  rest = TrimLeft(rest);
  return rest.empty() || rest.front() == ';';
}

std::optional<std::vector<std::uint8_t>> ParseHexList(std::string_view s) {
  std::vector<std::uint8_t> bytes;
  s = TrimRight(TrimLeft(s));
  // An empty list is a value with no data, which is how FormatRegValue writes one ("hex:").
  if (s.empty()) return bytes;
  while (true) {
    const std::size_t comma = s.find(',');
    const std::string_view token = TrimRight(TrimLeft(s.substr(0, comma)));
    // A trailing or doubled comma leaves an empty token and fails: "01,,02" is refused. At most
    // two digits also means that the cast to a byte below loses nothing.
    if (token.empty() || token.size() > 2) return std::nullopt;
    const auto v = ParseHex32(token);
    if (!v) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*v));
    if (comma == std::string_view::npos) return bytes;
    s.remove_prefix(comma + 1);
  }
}

constexpr std::string_view kHex = "hex";

// True when the data after '=' is a hex list (hex: or hex(N):), the only kind that may continue.
bool IsHexData(std::string_view s) {
  s = TrimLeft(s);
  return s.size() >= kHex.size() && EqualNoCase(s.substr(0, kHex.size()), kHex);
}

// Parses the data after '=': "text", dword:XXXXXXXX, hex:.. or hex(N):.. (hex lists already joined).
std::optional<RegValue> ParseData(std::string_view s) {
  s = TrimLeft(s);
  if (!s.empty() && s.front() == '"') {
    auto text = ParseQuoted(s);
    if (!text || !OnlyCommentLeft(s)) return std::nullopt;
    return MakeTextValue(*text);
  }
  constexpr std::string_view kDword = "dword:";
  if (s.size() >= kDword.size() && EqualNoCase(s.substr(0, kDword.size()), kDword)) {
    s.remove_prefix(kDword.size());
    const std::size_t end = s.find(';');
    // Only blanks on the right are dropped, so a blank right after "dword:" fails as a bad digit.
    const auto v = ParseHex32(TrimRight(s.substr(0, end)));
    if (!v) return std::nullopt;
    RegValue value{kRegDword, {}};
    // The data is stored with the low byte first: dword:00000010 becomes 10 00 00 00.
    for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<std::uint8_t>(*v >> (8 * i)));
    return value;
  }
  if (IsHexData(s)) {
    s.remove_prefix(kHex.size());
    std::uint32_t type = kRegBinary;
    if (!s.empty() && s.front() == '(') {
      const std::size_t close = s.find(')');
      if (close == std::string_view::npos) return std::nullopt;
      // The type number is hexadecimal and needs at least one digit, so "hex()" is refused, while
      // "hex(3):" gives the same type as plain "hex:".
      const auto t = ParseHex32(s.substr(1, close - 1));
      if (!t) return std::nullopt;
      type = *t;
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    const std::size_t comment = s.find(';');
    auto bytes = ParseHexList(s.substr(0, comment));
    if (!bytes) return std::nullopt;
    return RegValue{type, std::move(*bytes)};
  }
  return std::nullopt;  // includes the deletion entry "name"=-
}

}  // namespace

RegFile RegFile::Empty() {
  RegFile file;
  file.chunks_.push_back(Chunk{Kind::kOther, {Line{std::string(kFormatLine), file.eol_}}, {}, {}, {}});
  return file;
}

std::optional<RegFile> RegFile::Parse(std::string_view text) {
  RegFile file;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    file.utf8_mark_ = true;
    text.remove_prefix(kUtf8Bom.size());
  }

  // Split into physical lines at each LF. The carriage returns before the LF (or at the end of the
  // file) are part of the line end, which is kept as read.
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t lf = text.find('\n', pos);
    const std::size_t stop = lf == std::string_view::npos ? text.size() : lf + 1;
    // Moves the carriage returns from the text to the line end: "a\r\r\n" splits into "a" and
    // "\r\r\n". The bound at `pos` keeps the scan inside this line when it holds nothing else, and
    // a carriage return in mid-line stays text.
    std::size_t content_end = lf == std::string_view::npos ? text.size() : lf;
    while (content_end > pos && text[content_end - 1] == '\r') --content_end;
    lines.push_back(Line{std::string(text.substr(pos, content_end - pos)),
                         std::string(text.substr(content_end, stop - content_end))});
    pos = stop;
  }

  // Blanks after the format word are accepted and kept, but blanks before it or another letter
  // case are not.
  if (lines.empty() || TrimRight(lines[0].text) != kFormatLine) return std::nullopt;
  // A format line that ends the file without an LF leaves the default "\n" in place, since
  // anything added later needs a real line break.
  if (lines[0].end.find('\n') != std::string::npos) file.eol_ = lines[0].end;
  file.chunks_.push_back(Chunk{Kind::kOther, {lines[0]}, {}, {}, {}});

  bool in_section = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view body = TrimRight(TrimLeft(lines[i].text));
    if (body.empty() || body.front() == ';') {
      file.chunks_.push_back(Chunk{Kind::kOther, {lines[i]}, {}, {}, {}});
      continue;
    }
    if (body.front() == '[') {
      // Refuses "[]", a header with anything but blanks after its bracket, and the key deletion
      // form "[-...]".
      if (body.size() < 3 || body.back() != ']' || body[1] == '-') return std::nullopt;
      file.chunks_.push_back(Chunk{Kind::kSection, {lines[i]}, std::string(body.substr(1, body.size() - 2)), {}, {}});
      in_section = true;
      continue;
    }
    if (!in_section || (body.front() != '"' && body.front() != '@')) return std::nullopt;

    Chunk chunk{Kind::kValue, {lines[i]}, {}, {}, {}};
    std::string_view rest = body;
    // For "@" the chunk's name stays empty, and the empty name is what stands for the default
    // value in lookups and in FormatRegValue.
    if (rest.front() == '@') {
      rest.remove_prefix(1);
    } else {
      auto name = ParseQuoted(rest);
      if (!name) return std::nullopt;
      chunk.name = std::move(*name);
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);

    std::optional<RegValue> value;
    if (IsHexData(rest)) {
      // A hex list continues on the next line while its data, before any comment, ends in a
      // backslash. The joined text holds the data only.
      std::string joined;
      std::string_view part = rest;
      while (true) {
        std::string_view data = TrimRight(part.substr(0, part.find(';')));
        // On the file's last line nothing can follow, so the backslash stays in the data and
        // ParseHexList then refuses it. A blank or comment-only line has no data and ends the
        // list.
        if (data.empty() || data.back() != '\\' || i + 1 >= lines.size()) {
          joined += data;
          break;
        }
        data.remove_suffix(1);
        joined += data;
        ++i;
        // The chunk keeps the continuation line whole, with its indent and comment, so that
        // Serialize can give it back, while `joined` gets only the data.
        chunk.lines.push_back(lines[i]);
        part = TrimLeft(lines[i].text);
      }
      value = ParseData(joined);
    } else {
      value = ParseData(rest);
    }
    if (!value) return std::nullopt;
    chunk.value = std::move(*value);
    file.chunks_.push_back(std::move(chunk));
  }
  return file;
}

bool RegFile::HasKey(std::string_view key) const {
  for (const Chunk& c : chunks_) {
    if (c.kind == Kind::kSection && EqualNoCase(c.key, key)) return true;
  }
  return false;
}

void RegFile::AddKey(std::string_view key) {
  if (HasKey(key)) return;
  // Without this a header added after an unterminated last line would run on in that same line.
  // The check below then adds a blank line as separator unless the file already ends in one.
  EndLineBefore(chunks_.size());
  if (!TrimRight(chunks_.back().lines.back().text).empty()) {
    chunks_.push_back(Chunk{Kind::kOther, NewLines({""}, eol_), {}, {}, {}});
  }
  // Built piece by piece: g++ 12 warns falsely about "[" + std::string(..) at -O3.
  std::string header = "[";
  header += key;
  header += ']';
  chunks_.push_back(Chunk{Kind::kSection, NewLines({std::move(header)}, eol_), std::string(key), {}, {}});
}

int RegFile::FindChunk(std::string_view key, std::string_view name) const {
  int found = -1;
  bool in_key = false;
  // Runs to the end without stopping at the first match, so a later definition wins, even one in a
  // repeated section of the same key.
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = chunks_[i];
    if (c.kind == Kind::kSection) {
      in_key = EqualNoCase(c.key, key);
    } else if (c.kind == Kind::kValue && in_key && EqualNoCase(c.name, name)) {
      found = static_cast<int>(i);
    }
  }
  return found;
}

std::optional<RegValue> RegFile::Find(std::string_view key, std::string_view name) const {
  const int i = FindChunk(key, name);
  if (i < 0) return std::nullopt;
  return chunks_[static_cast<std::size_t>(i)].value;
}

void RegFile::Set(std::string_view key, std::string_view name, const RegValue& value) {
  const int existing = FindChunk(key, name);
  if (existing >= 0) {
    // The new lines take the line ends of the lines they replace: the first line's end between
    // them, and the last line's end (none at the end of the file) after them.
    Chunk& old = chunks_[static_cast<std::size_t>(existing)];
    // An old value on an unterminated last line has no line break to copy. If 30 bytes replace it,
    // the first of the two new lines gets `eol_` and the second stays unterminated.
    const std::string between = old.lines.front().end.find('\n') != std::string::npos ? old.lines.front().end : eol_;
    const std::string last_end = old.lines.back().end;
    old.lines = NewLines(FormatRegValue(name, value), between);
    old.lines.back().end = last_end;
    old.name = std::string(name);
    old.value = value;
    return;
  }
  Chunk chunk{Kind::kValue, NewLines(FormatRegValue(name, value), eol_), {}, std::string(name), value};
  // Must come before the search for the position: it can append chunks, and it ensures that a
  // matching section exists, so `insert_at` ends up above 0.
  AddKey(key);
  // After the last value of the key's last section, or right after its header.
  std::size_t insert_at = 0;
  bool in_key = false;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = chunks_[i];
    if (c.kind == Kind::kSection) {
      in_key = EqualNoCase(c.key, key);
      // Each further section of the key moves the position on, so the last one wins. Comments and
      // blank lines after its last value stay behind the new value.
      if (in_key) insert_at = i + 1;
    } else if (c.kind == Kind::kValue && in_key) {
      insert_at = i + 1;
    }
  }
  EndLineBefore(insert_at);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(chunk));
}

std::vector<RegFile::Entry> RegFile::Entries() const {
  std::vector<Entry> entries;
  // Points into `chunks_`, which does not change during the loop; each entry gets its own copy of
  // the key.
  const std::string* key = nullptr;
  for (const Chunk& c : chunks_) {
    if (c.kind == Kind::kSection) key = &c.key;
    if (c.kind == Kind::kValue && key != nullptr) entries.push_back(Entry{*key, c.name, c.value});
  }
  return entries;
}

std::vector<RegFile::Line> RegFile::NewLines(std::vector<std::string> texts, const std::string& end) const {
  std::vector<Line> lines;
  for (std::string& text : texts) lines.push_back(Line{std::move(text), end});
  return lines;
}

void RegFile::EndLineBefore(std::size_t index) {
  if (index == 0) return;
  std::string& end = chunks_[index - 1].lines.back().end;
  // An end made only of carriage returns is replaced as a whole, not extended.
  if (end.find('\n') == std::string::npos) end = eol_;
}

std::string RegFile::Serialize() const {
  std::string out(utf8_mark_ ? kUtf8Bom : std::string_view());
  for (const Chunk& c : chunks_) {
    for (const Line& line : c.lines) {
      out += line.text;
      out += line.end;
    }
  }
  return out;
}

std::vector<std::string> FormatRegValue(std::string_view name, const RegValue& value) {
  const std::string head = (name.empty() ? std::string("@") : Quote(name)) + "=";
  const auto& d = value.data;
  // Quotes can only stand for text that ends in a zero byte, because reading them back adds one.
  // Unterminated text goes out as hex(1) instead, which keeps its exact bytes.
  if (value.type == kRegSz && !d.empty() && d.back() == 0) {
    const std::string text(d.begin(), d.end() - 1);
    // A text with a zero byte or a line break inside cannot be written between quotes.
    if (text.find_first_of(std::string_view("\0\r\n", 3)) == std::string::npos) {
      return {head + Quote(text)};
    }
  }
  // A dword whose data is not four bytes long falls through to hex(4), which keeps its size.
  if (value.type == kRegDword && d.size() == 4) {
    std::string hex;
    for (int i = 3; i >= 0; --i) AppendHexByte(hex, d[static_cast<std::size_t>(i)]);
    return {head + "dword:" + hex};
  }
  std::string prefix = "hex";
  if (value.type != kRegBinary) {
    std::string type;
    std::uint32_t t = value.type;
    // Runs at least once, so type 0 becomes "hex(0)" and not "hex()", which ParseData refuses.
    do {
      type.insert(type.begin(), kHexDigits[t & 0x0F]);
      t >>= 4;
    } while (t != 0);
    prefix += "(" + type + ")";
  }
  std::vector<std::string> lines{head + prefix + ":"};
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i > 0) {
      lines.back() += ",";
      // Breaks only when another byte follows: 24 bytes fit on one line, while the 25th (i = 24)
      // ends the first line in ",\" and starts a second one.
      if (i % kHexBytesPerLine == 0) {
        lines.back() += "\\";
        lines.emplace_back("  ");
      }
    }
    AppendHexByte(lines.back(), d[i]);
  }
  return lines;
}

}  // namespace zq::app
