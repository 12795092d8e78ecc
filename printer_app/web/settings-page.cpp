// The printer's "Model Settings" web page: the model's own settings under
// the labels of the settings map, saved as the printer's defaults. A
// setting that takes effect only with another (Improve Gray Color while
// Color Matching is not Auto) is disabled in the form while the other makes
// it void, and saved at its first item then, so that no default is offered
// that does nothing.
#include "web/settings-page.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include "model/ipp-values.h"
#include "model/model-info.h"
#include "model/printer-model.h"
#include "web/printer-pages.h"

namespace {

// Options owned: freed with their owner.
struct Options {
    int num = 0;
    cups_option_t* list = nullptr;
    Options() = default;
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;
    ~Options() { cupsFreeOptions(num, list); }
};

// The IPP keyword that makes `setting` void, or "" when none does.
std::string InactiveKeyword(const VendorSetting& setting) {
    if (!setting.entry->dependsOn) return {};
    const SettingItem* item = ItemForRcValue(*SettingForRow(setting.entry->dependsOn->row),
                                             setting.entry->dependsOn->inactiveValue);
    return item != nullptr ? std::string(item->ipp) : std::string();
}

// The vendor setting `row` stands for in `model`; nullptr when the model
// does not offer it.
const VendorSetting* SettingOfRow(const ModelInfo& model, int row) {
    for (const VendorSetting& setting : model.vendor) {
        if (setting.entry->row == row) return &setting;
    }
    return nullptr;
}

// The printer's default of `setting` as its form value.
std::string DefaultValue(ipp_t* attrs, const VendorSetting& setting) {
    return AttributeText(attrs, setting.attribute + "-default");
}

// The form's value of `setting`, checked; nullopt when it is none the
// model takes.
std::optional<std::string> FormValue(int num, cups_option_t* form, const VendorSetting& setting) {
    const char* value = cupsGetOption(setting.attribute.c_str(), num, form);
    switch (setting.kind) {
        case VendorKind::Boolean:
            // An unchecked box is not sent.
            return std::string(value != nullptr ? "true" : "false");
        case VendorKind::Keyword:
            for (const std::string& keyword : setting.keywords) {
                if (value != nullptr && keyword == value) return keyword;
            }
            return std::nullopt;
        case VendorKind::Range: {
            if (value == nullptr) return std::nullopt;
            char* end = nullptr;
            long number = std::strtol(value, &end, 10);
            if (end == value || *end != '\0') return std::nullopt;
            return std::to_string(number);
        }
    }
    return std::nullopt;
}

// The range the printer offers for the number `setting`.
std::pair<int, int> RangeOf(ipp_t* attrs, const VendorSetting& setting) {
    std::string name = setting.attribute + "-supported";
    ipp_attribute_t* range = attrs != nullptr ? ippFindAttribute(attrs, name.c_str(), IPP_TAG_RANGE) : nullptr;
    int upper = 0;
    int lower = range != nullptr ? ippGetRange(range, 0, &upper) : 0;
    return {lower, upper};
}

// Saves the form as the printer's defaults. Returns the message to show.
std::string Save(pappl_printer_t* printer, const ModelInfo& model, int num, cups_option_t* form) {
    IppPtr attrs(papplPrinterGetDriverAttributes(printer));
    Options vendor;
    std::vector<std::string> voided;  // dependent settings the form made void
    for (const VendorSetting& setting : model.vendor) {
        std::optional<std::string> value = FormValue(num, form, setting);
        // A disabled number is not sent: it keeps its value.
        if (!value && setting.kind == VendorKind::Range &&
            cupsGetOption(setting.attribute.c_str(), num, form) == nullptr) {
            value = DefaultValue(attrs.get(), setting);
        }
        if (!value) return "Bad value for " + std::string(setting.entry->label) + ".";
        if (setting.kind == VendorKind::Range) {
            auto [lower, upper] = RangeOf(attrs.get(), setting);
            long number = std::strtol(value->c_str(), nullptr, 10);
            if (number < lower || number > upper) return "Bad value for " + std::string(setting.entry->label) + ".";
        }
        if (std::string inactive = InactiveKeyword(setting); !inactive.empty()) {
            const VendorSetting* base = SettingOfRow(model, setting.entry->dependsOn->row);
            std::optional<std::string> baseValue = base != nullptr ? FormValue(num, form, *base) : std::nullopt;
            std::string first = setting.kind == VendorKind::Boolean ? "false"
                                : setting.kind == VendorKind::Keyword ? setting.keywords.front()
                                                                       : "0";
            if (baseValue && *baseValue == inactive && *value != first) {
                *value = first;
                voided.push_back(std::string(setting.entry->label) + " (no effect while " +
                                 std::string(base->entry->label) + " is " +
                                 std::string(setting.entry->dependsOn->inactiveValue) + ")");
            }
        }
        vendor.num = cupsAddOption(setting.attribute.c_str(), value->c_str(), vendor.num, &vendor.list);
    }
    auto data = std::make_unique<pappl_pr_driver_data_t>();
    papplPrinterGetDriverData(printer, data.get());
    bool saved = papplPrinterSetDriverDefaults(printer, data.get(), vendor.num, vendor.list);
    if (!saved) return "Unable to save the settings.";
    std::string message = "Changes saved.";
    for (std::size_t i = 0; i < voided.size(); ++i) {
        message += (i == 0 ? " Left at their defaults: " : "; ") + voided[i];
    }
    return voided.empty() ? message : message + ".";
}

// The form control of `setting` with the current value `value`, and the
// range `lower`..`upper` of a number.
void PrintControl(pappl_client_t* client, const VendorSetting& setting, const std::string& value, int lower,
                  int upper) {
    const char* name = setting.attribute.c_str();
    // The attributes that tie a dependent control to the one it needs (the
    // names and keywords are the map's own, plain IPP keywords).
    std::string depends;
    if (std::string inactive = InactiveKeyword(setting); !inactive.empty()) {
        depends = " data-zx-depends=\"" + std::string(SettingForRow(setting.entry->dependsOn->row)->ippName) +
                  "\" data-zx-inactive=\"" + inactive + "\"";
    }
    switch (setting.kind) {
        case VendorKind::Boolean:
            papplClientHTMLPrintf(client, "<input type=\"checkbox\" id=\"%s\" name=\"%s\" value=\"true\"", name, name);
            papplClientHTMLPuts(client, value == "true" ? " checked" : "");
            papplClientHTMLPuts(client, depends.c_str());
            papplClientHTMLPuts(client, ">");
            break;
        case VendorKind::Keyword:
            papplClientHTMLPrintf(client, "<select id=\"%s\" name=\"%s\"", name, name);
            papplClientHTMLPuts(client, depends.c_str());
            papplClientHTMLPuts(client, ">");
            for (const std::string& keyword : setting.keywords) {
                const SettingItem* item = FindSettingItem(*setting.entry, keyword);
                papplClientHTMLPrintf(client, "<option value=\"%s\"", keyword.c_str());
                papplClientHTMLPuts(client, keyword == value ? " selected>" : ">");
                std::string text = item != nullptr ? std::string(item->text) : keyword;
                papplClientHTMLEscape(client, text.c_str(), 0);
                papplClientHTMLPuts(client, "</option>");
            }
            papplClientHTMLPuts(client, "</select>");
            break;
        case VendorKind::Range:
            papplClientHTMLPrintf(client, "<input type=\"number\" id=\"%s\" name=\"%s\" value=\"%s\" min=\"%d\" max=\"%d\"",
                                  name, name, value.c_str(), lower, upper);
            papplClientHTMLPuts(client, depends.c_str());
            papplClientHTMLPuts(client, ">");
            break;
    }
}

bool ServePage(pappl_client_t* client, void* data) {
    pappl_printer_t* printer = PagePrinter(client, data);
    const ModelInfo* model = ModelOfPrinter(printer);
    if (model == nullptr) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
    if (!papplClientHTMLAuthorize(client)) return true;
    std::string status;
    if (papplClientGetMethod(client) == HTTP_STATE_POST) {
        Options form;
        form.num = papplClientGetForm(client, &form.list);
        status = papplClientIsValidForm(client, form.num, form.list) ? Save(printer, *model, form.num, form.list)
                                                                     : "Invalid form data.";
    }
    IppPtr attrs(papplPrinterGetDriverAttributes(printer));
    papplClientHTMLPrinterHeader(client, printer, "Model Settings", 0, nullptr, nullptr);
    if (!status.empty()) {
        papplClientHTMLPuts(client, "<div class=\"banner\">");
        papplClientHTMLEscape(client, status.c_str(), 0);
        papplClientHTMLPuts(client, "</div>\n");
    }
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPuts(client, "<table class=\"form\">\n<tbody>\n");
    for (const VendorSetting& setting : model->vendor) {
        papplClientHTMLPrintf(client, "<tr><th><label for=\"%s\">", setting.attribute.c_str());
        std::string label(setting.entry->label);
        if (setting.entry->dependsOn) {
            const SettingEntry& base = *SettingForRow(setting.entry->dependsOn->row);
            label += " (when " + std::string(base.label) + " is not " +
                     std::string(setting.entry->dependsOn->inactiveValue) + ")";
        }
        papplClientHTMLEscape(client, label.c_str(), 0);
        papplClientHTMLPuts(client, ":</label></th><td>");
        auto [lower, upper] = RangeOf(attrs.get(), setting);
        PrintControl(client, setting, DefaultValue(attrs.get(), setting), lower, upper);
        papplClientHTMLPuts(client, "</td></tr>\n");
    }
    papplClientHTMLPuts(client,
                        "<tr><th></th><td><input type=\"submit\" value=\"Save Changes\"></td></tr>\n"
                        "</tbody>\n</table>\n</form>\n"
                        "<script>\n"
                        "function zxUpdate() {\n"
                        "  for (const e of document.querySelectorAll('[data-zx-depends]')) {\n"
                        "    const base = document.getElementById(e.dataset.zxDepends);\n"
                        "    e.disabled = base !== null && base.value === e.dataset.zxInactive;\n"
                        "  }\n"
                        "}\n"
                        "for (const e of document.querySelectorAll('[data-zx-depends]')) {\n"
                        "  const base = document.getElementById(e.dataset.zxDepends);\n"
                        "  if (base !== null) base.addEventListener('change', zxUpdate);\n"
                        "}\n"
                        "zxUpdate();\n"
                        "</script>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddSettingsPage(pappl_printer_t* printer) {
    AddPrinterPage(printer, "zxsettings", ServePage);
    char path[1024];
    if (papplPrinterGetPath(printer, "zxsettings", path, sizeof path) == nullptr) return;
    papplPrinterAddLink(printer, "Model Settings", path,
                        static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_PRINTER));
}
