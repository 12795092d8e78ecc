// The printers' device status in PAPPL's IPP responses: each printer group
// gets the reasons PAPPL has no bit for ("offline-report",
// "connecting-to-device") and the printer's own message in place of
// PAPPL's printer-state-message ("Idle.", "Printing.") while the printer
// reports a condition.
#include <string_view>
#include <vector>

#include "device-status.h"
#include "ipp-conformance.h"

namespace {

// Pointers into the response, not owned; one stays null when the group lacks that attribute.
struct PrinterGroup {
    ipp_attribute_t* id = nullptr;
    ipp_attribute_t* reasons = nullptr;
    ipp_attribute_t* message = nullptr;
};

// Walks the response once and starts a new entry whenever the group tag changes or a nameless
// separator is met, so that two printer groups in a row do not merge into one.
std::vector<PrinterGroup> PrinterGroups(ipp_t* response) {
    std::vector<PrinterGroup> groups;
    ipp_tag_t groupTag = IPP_TAG_ZERO;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (name == nullptr || ippGetGroupTag(attr) != groupTag) {
            groupTag = ippGetGroupTag(attr);
            if (groupTag == IPP_TAG_PRINTER) groups.emplace_back();
        }
        if (name == nullptr || groupTag != IPP_TAG_PRINTER) continue;
        std::string_view view(name);
        // The tag is checked because AddDeviceStatus reads the value as an integer.
        if (view == "printer-id" && ippGetValueTag(attr) == IPP_TAG_INTEGER) groups.back().id = attr;
        if (view == "printer-state-reasons") groups.back().reasons = attr;
        if (view == "printer-state-message") groups.back().message = attr;
    }
    return groups;
}

}  // namespace

// `keep` is a list because its strings stay in place as it grows: the c_str() pointers given to
// the response hold as long as `keep` does.
void AddDeviceStatus(ipp_t* response, std::list<std::string>& keep) {
    for (PrinterGroup& group : PrinterGroups(response)) {
        if (group.id == nullptr) continue;
        DeviceStatusExtras extras = StatusExtrasFor(ippGetInteger(group.id, 0));
        if (group.reasons != nullptr) {
            for (const std::string& reason : extras.reasons) {
                int count = ippGetCount(group.reasons);
                const char* first = ippGetString(group.reasons, 0, nullptr);
                // "none" may not stand beside a real reason, so a lone "none" is overwritten: with
                // two extras the first goes to index 0, the second to 1. After a single
                // "media-empty" the first goes to 1.
                int at = count == 1 && first != nullptr && std::string_view(first) == "none" ? 0 : count;
                keep.push_back(reason);
                // Appending can reallocate the attribute, hence the pointer's address.
                ippSetString(response, &group.reasons, at, keep.back().c_str());
            }
        }
        if (group.message != nullptr && !extras.message.empty()) {
            keep.push_back(extras.message);
            ippSetString(response, &group.message, 0, keep.back().c_str());
        }
    }
}
