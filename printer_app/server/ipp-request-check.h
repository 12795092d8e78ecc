// The check of an IPP request before libcups parses it. libcups 2.4 reads a
// request's collections recursively, one stack frame (about 1.1 KiB) per
// level and with no bound, keeps every attribute and value it is sent, and
// ippCreateRequestedArray walks over every repeat of a requested-attributes
// name ("all" 2,000 times: 32 s of CPU). So the application reads each
// request message (RFC 8010 section 3: the header, then the attribute
// groups up to end-of-attributes-tag; document data that follows is not
// read) with a flat reader of its own, bounds it, and hands libcups only a
// message that passed:
//  - collections nested at most kMaxCollectionDepth deep;
//  - at most kMaxAttributes attributes (member attributes included) and
//    kMaxValues values, and at most kMaxMessageBytes in all;
//  - every value within the length its syntax allows (RFC 8011 section 5.1:
//    keyword 255, uri 1023, octetString(MAX) 1023, ...; names and text,
//    which clients cut by characters if at all, four times name(MAX) 255 and
//    text(MAX) 1023; the fixed-size syntaxes exactly their size), attribute
//    names keywords of at most 255 bytes;
//  - the message framed as libcups frames it, so that libcups sees what was
//    checked: no extension tag (0x7F), no group or end-of-attributes tag
//    inside a collection, endCollection and memberAttrName without a name,
//    collections that begin and end with empty values, no NUL byte in a
//    name (libcups keeps names as C strings).
// requested-attributes (the first one libcups finds: in any group, its name
// in any case) keeps each name once,
// in the order first given and whatever string syntax carries it (libcups
// takes them all in a 1setOf keyword), so that PAPPL's lookups are linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The bounds of a request (not counting document data after the message).
inline constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
// The deepest standard attributes are four levels deep (job-presets-supported
// > overrides > media-col > media-size); 16 leaves room for extensions.
inline constexpr int kMaxCollectionDepth = 16;
inline constexpr std::size_t kMaxAttributes = 1024;
// Enough for 10,000 requested-attributes names and more.
inline constexpr std::size_t kMaxValues = 16384;
// Attribute and member names are keywords: keyword(MAX) is 255 (RFC 8011 5.1.4).
inline constexpr std::size_t kMaxNameBytes = 255;
// Values of syntaxes RFC 8011 gives no MAX (unknown tags, out-of-band values)
// and octetString(MAX): 1023.
inline constexpr std::size_t kMaxOtherValueBytes = 1023;

enum class RequestVerdict {
    kAccepted,    // the message passed; `message` holds it for libcups
    kTooLarge,    // a bound was passed: client-error-request-entity-too-large
    kMalformed,   // not an IPP request message: client-error-bad-request
    kCutShort,    // the message ended (or its reading failed) before end-of-attributes-tag
};

struct CheckedRequest {
    RequestVerdict verdict = RequestVerdict::kCutShort;
    std::string reason;  // why it was refused, printable ASCII; "" when accepted
    // The accepted message as libcups is to read it (requested-attributes
    // without repeats); when refused, what was kept of it so far.
    std::vector<std::uint8_t> message;
    bool haveHeader = false;  // the 8-byte header was read (the fields below)
    int versionMajor = 0, versionMinor = 0, operation = 0;
    std::int32_t requestId = 0;
    std::size_t bytesRead = 0;       // bytes taken from the source
    std::size_t attributes = 0;      // attributes and member attributes
    std::size_t values = 0;          // values as sent (repeats included)
    int deepest = 0;                 // the deepest collection nesting
    std::size_t droppedRepeats = 0;  // requested-attributes names dropped as repeats
};

// Fills `out` with up to `size` bytes of the request, all of them unless
// the request ends or fails first; returns how many it gave.
using RequestSource = std::function<std::size_t(std::uint8_t* out, std::size_t size)>;

// Reads one request message from `source` and checks it. It stops reading
// at the end-of-attributes tag, or at the first thing refused.
[[nodiscard]] CheckedRequest ReadCheckedRequest(const RequestSource& source);

// The same on a message in memory (tests and the fuzz target).
[[nodiscard]] CheckedRequest CheckRequestBytes(std::string_view bytes);
