// The printers' device status in PAPPL's IPP responses, however a client
// asks for it (named attributes, a group, all): each printer group gets
//  - printer-state-reasons with every reason the printer reports, also
//    door-open (PAPPL 1.3.1 lists only the reasons up to toner-low, and
//    leaves the attribute out when none of those holds), and the reasons
//    PAPPL has no bit for ("offline-report", "connecting-to-device");
//  - printer-state "stopped" while a condition stops the printer (PAPPL
//    knows only idle and processing unless the printer is paused);
//  - the printer's own message as printer-state-message in place of
//    PAPPL's ("Idle.", "Printing.") while the printer reports a condition.
// The groups are told apart by their printer-id: a request whose
// requested-attributes leave it out gets it added, and the response loses
// it again.
#include <cups/cups.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "devices/device-status.h"
#include "server/ipp-conformance.h"

namespace {

struct PrinterGroup {
    ipp_attribute_t* last = nullptr;  // the group's last attribute
    ipp_attribute_t* id = nullptr;
    ipp_attribute_t* state = nullptr;
    ipp_attribute_t* reasons = nullptr;
    ipp_attribute_t* message = nullptr;
};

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
        PrinterGroup& group = groups.back();
        group.last = attr;
        std::string_view view(name);
        if (view == "printer-id" && ippGetValueTag(attr) == IPP_TAG_INTEGER) group.id = attr;
        if (view == "printer-state" && ippGetValueTag(attr) == IPP_TAG_ENUM) group.state = attr;
        if (view == "printer-state-reasons") group.reasons = attr;
        if (view == "printer-state-message") group.message = attr;
    }
    return groups;
}

using IppOwner = std::unique_ptr<ipp_t, decltype(&ippDelete)>;

// The keywords printer-state-reasons should hold: PAPPL's own ones (also
// "paused", "moving-to-paused"), then the device's, "none" for none.
std::vector<std::string> WantedReasons(ipp_attribute_t* reasons, const DeviceStatusExtras& extras) {
    std::vector<std::string> wanted;
    for (int i = 0; reasons != nullptr && i < ippGetCount(reasons); ++i) {
        const char* value = ippGetString(reasons, i, nullptr);
        if (value != nullptr && std::string_view(value) != "none") wanted.emplace_back(value);
    }
    for (std::string& keyword : ExtrasKeywords(extras)) {
        if (std::find(wanted.begin(), wanted.end(), keyword) == wanted.end()) wanted.push_back(std::move(keyword));
    }
    if (wanted.empty()) wanted.emplace_back("none");
    return wanted;
}

// Gives `attr` the values `wanted`, which `keep` holds until the message
// is sent (PAPPL adds its values as constants, which libcups does not
// copy).
void SetValues(ipp_t* response, ipp_attribute_t*& attr, const std::vector<std::string>& wanted,
               std::list<std::string>& keep) {
    // libcups deletes no value at the end of an attribute: the surplus goes
    // from the front, and the values left are then set.
    const int surplus = ippGetCount(attr) - static_cast<int>(wanted.size());
    if (surplus > 0) ippDeleteValues(response, &attr, 0, surplus);
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        keep.push_back(wanted[i]);
        ippSetString(response, &attr, static_cast<int>(i), keep.back().c_str());
    }
}

// Adds printer-state-reasons with `wanted` at the end of the group whose
// last attribute is `last`: what follows the group is moved out, and back
// after it.
void AddReasons(ipp_t* response, ipp_attribute_t* last, const std::vector<std::string>& wanted) {
    IppOwner after(ippNew(), ippDelete);
    std::vector<ipp_attribute_t*> moved;
    bool past = false;
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr != nullptr; attr = ippNextAttribute(response)) {
        if (past) moved.push_back(attr);
        if (attr == last) past = true;
    }
    for (ipp_attribute_t* attr : moved) {
        if (ippGetName(attr) == nullptr) {
            ippAddSeparator(after.get());
        } else {
            ippCopyAttribute(after.get(), attr, 0);
        }
    }
    for (ipp_attribute_t* attr : moved) ippDeleteAttribute(response, attr);
    std::vector<const char*> values;
    for (const std::string& keyword : wanted) values.push_back(keyword.c_str());
    ippAddStrings(response, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", static_cast<int>(values.size()),
                  nullptr, values.data());
    for (ipp_attribute_t* attr = ippFirstAttribute(after.get()); attr != nullptr; attr = ippNextAttribute(after.get())) {
        if (ippGetName(attr) == nullptr) {
            ippAddSeparator(response);
        } else {
            ippCopyAttribute(response, attr, 0);
        }
    }
}

}  // namespace

void NoteStatusRequest(ipp_t* request, IppRequestFacts& facts) {
    if (request == nullptr) return;
    const ipp_op_t op = ippGetOperation(request);
    if (op != IPP_OP_GET_PRINTER_ATTRIBUTES && op != IPP_OP_GET_PRINTERS) return;
    facts.printerQuery = true;
    cups_array_t* requested = ippCreateRequestedArray(request);
    // No list: every attribute.
    facts.wantsReasons = requested == nullptr || cupsArrayFind(requested, const_cast<char*>("printer-state-reasons"));
    const bool hasId = requested == nullptr || cupsArrayFind(requested, const_cast<char*>("printer-id"));
    cupsArrayDelete(requested);
    if (hasId) return;
    ipp_attribute_t* list = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
    if (list == nullptr) return;
    facts.addedPrinterId = ippSetString(request, &list, ippGetCount(list), "printer-id") != 0;
}

void AddDeviceStatus(ipp_t* response, const IppRequestFacts& facts, std::list<std::string>& keep) {
    std::vector<PrinterGroup> groups = PrinterGroups(response);
    // From the last group back: adding an attribute to a group moves those
    // after it.
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        if (group->id == nullptr) continue;
        DeviceStatusExtras extras = StatusExtrasFor(ippGetInteger(group->id, 0));
        if (extras.known) {
            if (group->state != nullptr && extras.stopped) {
                ippSetInteger(response, &group->state, 0, IPP_PSTATE_STOPPED);
            }
            if (group->message != nullptr && !extras.message.empty()) {
                keep.push_back(extras.message);
                ippSetString(response, &group->message, 0, keep.back().c_str());
            }
            std::vector<std::string> wanted = WantedReasons(group->reasons, extras);
            if (group->reasons != nullptr) {
                SetValues(response, group->reasons, wanted, keep);
            } else if (facts.printerQuery && facts.wantsReasons) {
                AddReasons(response, group->last, wanted);
            }
        }
        if (facts.addedPrinterId) ippDeleteAttribute(response, group->id);
    }
}
