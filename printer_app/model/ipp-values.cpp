// Values of IPP attributes as the job options carry them; see ipp-values.h.
#include "model/ipp-values.h"

// Only the first value counts, so a list is cut to it. An enum becomes its number: a quality of 4
// gives "4".
std::string AttributeText(ipp_t* attrs, const std::string& name) {
    ipp_attribute_t* attr = attrs != nullptr ? ippFindAttribute(attrs, name.c_str(), IPP_TAG_ZERO) : nullptr;
    if (attr == nullptr) return {};
    switch (ippGetValueTag(attr)) {
        case IPP_TAG_BOOLEAN: return ippGetBoolean(attr, 0) ? "true" : "false";
        case IPP_TAG_INTEGER:
        case IPP_TAG_ENUM: return std::to_string(ippGetInteger(attr, 0));
        default: {
            const char* text = ippGetString(attr, 0, nullptr);
            // A std::string cannot be made from null, which libcups returns for a range.
            return text != nullptr ? text : "";
        }
    }
}
