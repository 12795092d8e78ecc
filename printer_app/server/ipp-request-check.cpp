// The check of an IPP request message before libcups parses it (see
// ipp-request-check.h).
#include "server/ipp-request-check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "text-case.h"

namespace {

// Tags of RFC 8010 section 3.5.
constexpr std::uint8_t kTagZero = 0x00;
constexpr std::uint8_t kTagOperationGroup = 0x01;
constexpr std::uint8_t kTagEndOfAttributes = 0x03;
constexpr std::uint8_t kFirstValueTag = 0x10;  // below: delimiters (group tags)
constexpr std::uint8_t kTagBegCollection = 0x34;
constexpr std::uint8_t kTagEndCollection = 0x37;
constexpr std::uint8_t kTagTextWithLanguage = 0x35;
constexpr std::uint8_t kTagNameWithLanguage = 0x36;
constexpr std::uint8_t kTagText = 0x41;  // text, name, keyword, uri, ..., mimeMediaType
constexpr std::uint8_t kTagKeyword = 0x44;
constexpr std::uint8_t kTagMimeMediaType = 0x49;
constexpr std::uint8_t kTagMemberName = 0x4A;
constexpr std::uint8_t kTagExtension = 0x7F;

constexpr std::size_t kHeaderBytes = 8;  // version, operation-id, request-id
// The longest part of an attacker's text a reason quotes.
constexpr std::size_t kMaxQuoted = 40;

// Names and text carry UTF-8 characters: clients cut them by characters,
// and some not at all (a job named after a long file name); PAPPL and the
// file device shorten them where they must. They may take this many times
// their MAX in octets.
constexpr std::size_t kStringLeeway = 4;
constexpr std::size_t kMaxText = 1023 * kStringLeeway;  // text(MAX)
constexpr std::size_t kMaxName = 255 * kStringLeeway;   // name(MAX)
constexpr std::size_t kMaxLanguage = 63;                // naturalLanguage(MAX)

// The length a value of a syntax may have: exactly `bytes` for the
// fixed-size ones, at most `bytes` for the others (RFC 8011 section 5.1;
// RFC 8010 section 3.9 for the fixed sizes and the "WithLanguage" forms:
// two lengths, the language and the text or name).
struct ValueRule {
    std::uint8_t tag;
    std::size_t bytes;
    bool exact;
    const char* syntax;
};
constexpr ValueRule kValueRules[] = {
    {0x21, 4, true, "integer"},
    {0x22, 1, true, "boolean"},
    {0x23, 4, true, "enum"},
    {0x30, 1023, false, "octetString"},
    {0x31, 11, true, "dateTime"},
    {0x32, 9, true, "resolution"},
    {0x33, 8, true, "rangeOfInteger"},
    {kTagBegCollection, 0, true, "begCollection"},
    {kTagTextWithLanguage, 2 + kMaxLanguage + 2 + kMaxText, false, "textWithLanguage"},
    {kTagNameWithLanguage, 2 + kMaxLanguage + 2 + kMaxName, false, "nameWithLanguage"},
    {kTagEndCollection, 0, true, "endCollection"},
    {kTagText, kMaxText, false, "text"},
    {0x42, kMaxName, false, "name"},
    {kTagKeyword, 255, false, "keyword"},
    {0x45, 1023, false, "uri"},
    {0x46, 63, false, "uriScheme"},
    {0x47, 63, false, "charset"},
    {0x48, kMaxLanguage, false, "naturalLanguage"},
    {kTagMimeMediaType, 255, false, "mimeMediaType"},
    {kTagMemberName, kMaxNameBytes, false, "memberAttrName"},
};

const ValueRule& RuleFor(std::uint8_t tag) {
    static constexpr ValueRule kOther{0, kMaxOtherValueBytes, false, "value"};
    for (const ValueRule& rule : kValueRules) {
        if (rule.tag == tag) return rule;
    }
    return kOther;
}

// `text` as a reason may quote it: printable ASCII, cut at kMaxQuoted.
std::string Quoted(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, kMaxQuoted)) out += (c >= 0x20 && c < 0x7F && c != '"') ? c : '?';
    if (text.size() > kMaxQuoted) out += "...";
    return "\"" + out + "\"";
}

unsigned Big16(std::string_view bytes) {
    return (static_cast<unsigned>(static_cast<std::uint8_t>(bytes[0])) << 8) | static_cast<std::uint8_t>(bytes[1]);
}

// The string libcups makes of a value with tag `tag`, when it is one of the
// string syntaxes, which libcups lets stand in a 1setOf keyword: the value
// itself, or the text of a textWithLanguage or nameWithLanguage (RFC 8010
// 3.9: language length, language, text length, text), up to its first NUL
// (libcups keeps C strings). False otherwise.
bool StringOf(std::uint8_t tag, std::string_view value, std::string_view& text) {
    if (tag >= kTagText && tag <= kTagMimeMediaType) {
        text = value;
    } else if ((tag == kTagTextWithLanguage || tag == kTagNameWithLanguage) && value.size() >= 2) {
        const std::size_t language = Big16(value);
        if (value.size() < 2 + language + 2) return false;
        const std::size_t length = Big16(value.substr(2 + language));
        if (value.size() != 2 + language + 2 + length) return false;
        text = value.substr(2 + language + 2);
    } else {
        return false;
    }
    text = text.substr(0, text.find('\0'));
    return true;
}

// One reading of a request: the bytes taken so far and the verdict.
class RequestReader {
public:
    RequestReader(const RequestSource& source, CheckedRequest& result) : source_(source), result_(result) {}

    // Reads the next `size` bytes into `bytes`. False (and the verdict set)
    // when that would pass kMaxMessageBytes or the request ends first.
    bool Read(std::size_t size, std::string& bytes) {
        if (size > kMaxMessageBytes - result_.bytesRead) {
            return Refuse(RequestVerdict::kTooLarge,
                          "the request's attributes are larger than " + std::to_string(kMaxMessageBytes) + " bytes");
        }
        bytes.resize(size);
        std::size_t got = size > 0 ? source_(reinterpret_cast<std::uint8_t*>(bytes.data()), size) : 0;
        result_.bytesRead += std::min(got, size);
        if (got < size) return Refuse(RequestVerdict::kCutShort, "the request ends before its end-of-attributes tag");
        return true;
    }

    // Sets the verdict and returns false: reading stops there.
    bool Refuse(RequestVerdict verdict, const std::string& reason) {
        result_.verdict = verdict;
        result_.reason = reason;
        return false;
    }

    void Keep(const std::string& bytes) { result_.message.insert(result_.message.end(), bytes.begin(), bytes.end()); }

private:
    const RequestSource& source_;
    CheckedRequest& result_;
};

// One collection being read (the message itself is level 0).
struct Level {
    bool hasAttribute = false;  // a value without a name adds to it
};

// Reads the attribute groups up to end-of-attributes-tag. False when refused.
bool ReadGroups(RequestReader& reader, CheckedRequest& result) {
    std::vector<Level> levels(1);
    int group = 0;
    // The top-level attribute being read is requested-attributes (in any
    // group: libcups looks for the first one anywhere): each of its strings
    // is kept once.
    bool dedupe = false;
    std::unordered_set<std::string> requested;
    std::string tagByte, lengthBytes, name, value, element;
    std::string attribute;  // the name the values being read belong to
    for (;;) {
        if (!reader.Read(1, tagByte)) return false;
        const auto tag = static_cast<std::uint8_t>(tagByte[0]);
        const int depth = static_cast<int>(levels.size()) - 1;
        if (tag == kTagExtension) return reader.Refuse(RequestVerdict::kMalformed, "an extension tag (0x7F)");
        if (tag < kFirstValueTag) {
            if (depth > 0) return reader.Refuse(RequestVerdict::kMalformed, "a delimiter tag inside a collection");
            if (tag == kTagZero) return reader.Refuse(RequestVerdict::kMalformed, "a delimiter tag 0x00");
            reader.Keep(tagByte);
            if (tag == kTagEndOfAttributes) return true;
            // libcups refuses operation attributes after any other group.
            if (tag == kTagOperationGroup && group != 0) {
                return reader.Refuse(RequestVerdict::kMalformed, "operation attributes after another group");
            }
            group = tag;
            levels[0].hasAttribute = false;
            dedupe = false;
            continue;
        }

        // The name.
        if (!reader.Read(2, lengthBytes)) return false;
        const unsigned nameLength = Big16(lengthBytes);
        const ValueRule& rule = RuleFor(tag);
        Level& level = levels.back();
        if (tag == kTagEndCollection || tag == kTagMemberName) {
            if (nameLength != 0) return reader.Refuse(RequestVerdict::kMalformed, std::string(rule.syntax) + " with a name");
            if (depth == 0) {
                return reader.Refuse(RequestVerdict::kMalformed, std::string(rule.syntax) + " outside a collection");
            }
        } else if (nameLength == 0) {
            if (!level.hasAttribute) return reader.Refuse(RequestVerdict::kMalformed, "a value without an attribute");
        } else if (nameLength > kMaxNameBytes) {
            return reader.Refuse(RequestVerdict::kTooLarge,
                                 "an attribute name longer than " + std::to_string(kMaxNameBytes) + " bytes");
        } else if (depth == 0 && group == 0) {
            return reader.Refuse(RequestVerdict::kMalformed, "an attribute before the first group");
        }
        element = tagByte + lengthBytes;
        if (nameLength > 0) {
            if (!reader.Read(nameLength, name)) return false;
            // libcups would cut it there and find it under another name.
            if (name.find('\0') != std::string::npos) {
                return reader.Refuse(RequestVerdict::kMalformed, "an attribute name with a NUL byte");
            }
            element += name;
            attribute = name;
            level.hasAttribute = true;
            if (depth == 0) {
                // libcups finds attributes by name in any case.
                dedupe = EqualNoCase(name, "requested-attributes");
                requested.clear();
            }
        }
        if (nameLength > 0 || tag == kTagMemberName) {
            if (++result.attributes > kMaxAttributes) {
                return reader.Refuse(RequestVerdict::kTooLarge,
                                     "more than " + std::to_string(kMaxAttributes) + " attributes");
            }
        }
        if (tag != kTagEndCollection && tag != kTagMemberName && ++result.values > kMaxValues) {
            return reader.Refuse(RequestVerdict::kTooLarge, "more than " + std::to_string(kMaxValues) + " values");
        }

        // The value.
        if (!reader.Read(2, lengthBytes)) return false;
        const unsigned valueLength = Big16(lengthBytes);
        if (rule.exact && valueLength != rule.bytes) {
            return reader.Refuse(RequestVerdict::kMalformed, std::string("a ") + rule.syntax + " value of " +
                                                                 std::to_string(valueLength) + " bytes in " +
                                                                 Quoted(attribute));
        }
        if (valueLength > rule.bytes) {
            return reader.Refuse(RequestVerdict::kTooLarge, std::string("a ") + rule.syntax + " value longer than " +
                                                                std::to_string(rule.bytes) + " bytes in " +
                                                                Quoted(attribute));
        }
        if (tag == kTagMemberName && valueLength == 0) {
            return reader.Refuse(RequestVerdict::kMalformed, "an empty member name");
        }
        if (!reader.Read(valueLength, value)) return false;
        if (tag == kTagMemberName && value.find('\0') != std::string::npos) {
            return reader.Refuse(RequestVerdict::kMalformed, "a member name with a NUL byte");
        }
        element += lengthBytes;
        element += value;
        if (tag == kTagMemberName) {
            level.hasAttribute = true;
            attribute = value;
        }
        if (std::string_view text; dedupe && depth == 0 && StringOf(tag, value, text) &&
                                   !requested.emplace(text).second) {
            ++result.droppedRepeats;
            continue;
        }
        reader.Keep(element);
        if (tag == kTagBegCollection) {
            if (depth + 1 > kMaxCollectionDepth) {
                return reader.Refuse(RequestVerdict::kTooLarge,
                                     "collections nested deeper than " + std::to_string(kMaxCollectionDepth));
            }
            levels.emplace_back();
            result.deepest = std::max(result.deepest, depth + 1);
        } else if (tag == kTagEndCollection) {
            levels.pop_back();
        }
    }
}

}  // namespace

CheckedRequest ReadCheckedRequest(const RequestSource& source) {
    CheckedRequest result;
    RequestReader reader(source, result);
    std::string header;
    if (!reader.Read(kHeaderBytes, header)) {
        result.reason = "the request ends within its header";
        return result;
    }
    const auto* h = reinterpret_cast<const std::uint8_t*>(header.data());
    result.haveHeader = true;
    result.versionMajor = h[0];
    result.versionMinor = h[1];
    result.operation = (h[2] << 8) | h[3];
    result.requestId = static_cast<std::int32_t>((static_cast<std::uint32_t>(h[4]) << 24) |
                                                 (static_cast<std::uint32_t>(h[5]) << 16) |
                                                 (static_cast<std::uint32_t>(h[6]) << 8) | h[7]);
    reader.Keep(header);
    if (ReadGroups(reader, result)) {
        result.verdict = RequestVerdict::kAccepted;
        result.reason.clear();
    }
    return result;
}

CheckedRequest CheckRequestBytes(std::string_view bytes) {
    std::size_t offset = 0;
    return ReadCheckedRequest([&](std::uint8_t* out, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size() - offset);
        if (n > 0) std::memcpy(out, bytes.data() + offset, n);
        offset += n;
        return n;
    });
}
