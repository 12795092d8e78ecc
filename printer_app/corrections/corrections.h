// The program's corrections of the libraries it runs on: one row for each
// library function the program defines itself (the program's own symbols
// come before the libraries', and each definition passes the call on to the
// library's). A row says what the definition corrects, what it was checked
// against, where upstream stands and when it can go, and who calls it: a
// definition reaches the calls it corrects only when the caller goes
// through its relocations (a library linked with -Bsymbolic-functions binds
// its calls of its own functions at link time). The start check
// (start-check.h) makes sure at every start that each row is in effect.
#pragma once

#include <array>
#include <string_view>

namespace corrections {

// The libraries the rows name, as the start of their file names.
inline constexpr std::string_view kLibcups = "libcups";
inline constexpr std::string_view kLibpappl = "libpappl";
inline constexpr std::string_view kLibavahiClient = "libavahi-client";
inline constexpr std::string_view kLibc = "libc";

// What a row was checked against.
inline constexpr std::string_view kPappl131 = "PAPPL 1.3.1";
inline constexpr std::string_view kPapplAndCups = "PAPPL 1.3.1; libcups 2.4.2 and 2.4.10 (Debian 12 and 13)";

// Where upstream stands.
inline constexpr std::string_view kFixedUpstream = "fixed in PAPPL 1.4.3-1.4.6";
inline constexpr std::string_view kStillUpstream = "still in PAPPL's newest code";
inline constexpr std::string_view kNotKnownFixed = "not known to be fixed";
inline constexpr std::string_view kLanguagesFixedUpstream =
    "the languages fixed in PAPPL 1.4.3-1.4.6; the held job's reason not known to be fixed";

struct Correction {
    std::string_view function;    // the library function the program defines
    std::string_view library;     // the library whose definition it passes on to
    std::string_view calledFrom;  // the library whose calls it corrects
    std::string_view fault;       // the library's fault it corrects
    std::string_view checkedWith;
    std::string_view upstream;
    std::string_view canGo;  // when the definition can go

    // True when the library calls the function from inside itself: it must
    // then reach it through its own relocations.
    [[nodiscard]] constexpr bool CalledFromInside() const { return calledFrom == library; }
};

inline constexpr std::array kCorrections = std::to_array<Correction>({
    // libpappl: every one of these is called by PAPPL itself.
    {"_papplJobProcess", kLibpappl, kLibpappl, "a job's thread may start the same job twice, or beside another one",
     kPappl131, kStillUpstream, "when PAPPL marks a printer busy as it starts a job's thread"},
    {"_papplJobProcessRaster", kLibpappl, kLibpappl, "a raster document prints as it arrives beside the job printing",
     kPappl131, kStillUpstream, "when PAPPL marks a printer busy as it starts a job's thread"},
    {"_papplJobCopyDocumentData", kLibpappl, kLibpappl, "state saves are made while a document is copied to the spool",
     kPapplAndCups, kNotKnownFixed, "when PAPPL saves its state apart from a document's copy"},
    {"_papplJobCreate", kLibpappl, kLibpappl, "any number of held jobs, each with its document in the spool",
     kPappl131, kNotKnownFixed, "when PAPPL limits held jobs itself"},
    {"papplJobOpenFile", kLibpappl, kLibpappl, "a client's document is copied to the spool however large it is",
     kPappl131, kNotKnownFixed, "when PAPPL bounds documents itself"},
    {"papplPrinterCreate", kLibpappl, kLibpappl, "a printer PAPPL numbers itself gets printer-id 0", kPappl131,
     kFixedUpstream,
     "with PAPPL 1.4.6, once PAPPL also starts the oldest pending job first (cupsArrayNew3 acts inside it)"},
    {"papplPrinterDelete", kLibpappl, kLibpappl,
     "a deleted printer is not saved at once, and its printer-deleted event comes while it is still listed", kPappl131,
     kNotKnownFixed, "when PAPPL saves a printer's deletion at once, or tells it once the printer is gone"},
    {"papplJobSetImpressionsCompleted", kLibpappl, kLibpappl,
     "impressions counted by pages passed to the driver, not the sides printed", kPappl131, kNotKnownFixed,
     "when PAPPL lets the driver count impressions alone"},
    {"papplJobSetImpressions", kLibpappl, kLibpappl, "job-impressions of a raster job without its copies", kPappl131,
     kNotKnownFixed, "when PAPPL lets the driver set job-impressions alone"},
    {"papplClientRespondIPP", kLibpappl, kLibpappl, "every job's name and owner answered to anyone", kPappl131,
     kNotKnownFixed, "when PAPPL leaves a job's private attributes out itself"},
    {"papplClientHTMLPrinterHeader", kLibpappl, kLibpappl, "every job's name and owner shown on a printer's page",
     kPappl131, kNotKnownFixed, "when PAPPL leaves a job's private attributes out itself"},
    {"papplClientHTMLPrinterFooter", kLibpappl, kLibpappl, "every job's name and owner shown on a printer's page",
     kPappl131, kNotKnownFixed, "when PAPPL leaves a job's private attributes out itself"},
    {"papplClientHTMLFooter", kLibpappl, kLibpappl, "every job's name and owner shown on a printer's page",
     kPappl131, kNotKnownFixed, "when PAPPL leaves a job's private attributes out itself"},
    {"papplJobGetName", kLibpappl, kLibpappl, "every job's name shown on a printer's page", kPappl131,
     kNotKnownFixed, "when PAPPL leaves a job's private attributes out itself"},
    {"papplJobGetUsername", kLibpappl, kLibpappl, "every job's owner shown on a printer's page", kPappl131,
     kNotKnownFixed, "when PAPPL leaves a job's private attributes out itself"},
    {"_papplClientDelete", kLibpappl, kLibpappl, "no limit of connections per host (with accept's correction)",
     kPapplAndCups, kNotKnownFixed, "when PAPPL limits clients per host"},
    {"_papplPrinterProcessIPP", kLibpappl, kLibpappl, "Disable-Printer and Enable-Printer taken from anyone",
     kPappl131, kNotKnownFixed, "when PAPPL asks an administrator for them"},
    {"_papplPrinterWebHome", kLibpappl, kLibpappl, "a printer page's forms taken from any visitor", kPappl131,
     kNotKnownFixed, "when PAPPL asks an administrator for them"},
    {"papplClientGetCSRFToken", kLibpappl, kLibpappl, "one form token for every visitor of a server run", kPappl131,
     kNotKnownFixed, "when PAPPL gives each login its own token"},
    {"papplClientIsValidForm", kLibpappl, kLibpappl, "a web form taken from any login and site", kPappl131,
     kNotKnownFixed, "when PAPPL gives each login its own token"},
    {"papplClientRespond", kLibpappl, kLibpappl, "a refused form answered 200, a page's token not its login's",
     kPappl131, kNotKnownFixed, "when PAPPL gives each login its own token"},
    {"_papplPrinterWebDefaults", kLibpappl, kLibpappl,
     "the defaults page offers each model setting again, without its constraints", kPappl131, kNotKnownFixed,
     "when PAPPL's defaults page can leave vendor attributes out"},
    {"papplPrinterGetDriverData", kLibpappl, kLibpappl, "the defaults page reads the model's vendor attributes",
     kPappl131, kNotKnownFixed, "with _papplPrinterWebDefaults's correction"},
    {"_papplPrinterWebIteratorCallback", kLibpappl, kLibpappl,
     "the web pages' status line from PAPPL's own state and reasons", kPappl131, kNotKnownFixed,
     "when PAPPL's status line shows a stopped printer and all its reasons"},
    {"papplPrinterGetState", kLibpappl, kLibpappl, "the status line never says a waiting printer is stopped",
     kPappl131, kNotKnownFixed, "with _papplPrinterWebIteratorCallback's correction"},
    {"papplPrinterGetReasons", kLibpappl, kLibpappl, "the status line's reasons stop at toner-low", kPappl131,
     kNotKnownFixed, "with _papplPrinterWebIteratorCallback's correction"},
    {"_papplPrinterReasonString", kLibpappl, kLibpappl, "the status line's reasons stop at toner-low", kPappl131,
     kNotKnownFixed, "with _papplPrinterWebIteratorCallback's correction"},
    {"papplClientGetLocString", kLibpappl, kLibpappl, "the status line's words end in a full stop, then another",
     kPappl131, kNotKnownFixed, "with _papplPrinterWebIteratorCallback's correction"},

    // libcups: called by PAPPL.
    {"ippNewResponse", kLibcups, kLibpappl, "Cancel-My-Jobs is not passed to the application", kPapplAndCups,
     kStillUpstream, "when PAPPL passes Cancel-My-Jobs to the application"},
    {"ippLength", kLibcups, kLibpappl, "responses that fail IPP Everywhere's checks, sent at once", kPapplAndCups,
     kNotKnownFixed, "when PAPPL's responses pass the checks"},
    {"ippAddStrings", kLibcups, kLibpappl,
     "repeated printer-strings-languages-supported; a held job without job-state-reasons", kPapplAndCups,
     kLanguagesFixedUpstream, "with PAPPL 1.4.6, once it also gives a held job its reason"},
    {"ippAddInteger", kLibcups, kLibpappl, "a printer PAPPL numbers itself gets printer-id 0", kPapplAndCups,
     kFixedUpstream, "with PAPPL 1.4.6"},
    {"ippCopyAttributes", kLibcups, kLibpappl, "no job-media-sheets-completed; private job attributes to anyone",
     kPapplAndCups, kNotKnownFixed, "when PAPPL has the attribute and leaves private ones out"},
    {"ippRead", kLibcups, kLibpappl, "requests parsed with no bound (a deep collection ends the server)",
     kPapplAndCups, kNotKnownFixed, "when PAPPL bounds requests itself"},
    {"cupsSetServerCredentials", kLibcups, kLibpappl, "ipps keys kept in CUPS's own shared directory",
     kPapplAndCups, kNotKnownFixed, "when PAPPL keeps its keys in its own directory"},
    {"cupsArrayNew3", kLibcups, kLibpappl, "a printer's jobs sorted newest first, the newest started first",
     kPapplAndCups, kStillUpstream, "when PAPPL starts the oldest pending job first"},
    {"cupsArrayCount", kLibcups, kLibpappl,
     "a shutdown waits up to 60 s for held and queued jobs, not only printing ones", kPappl131,
     kNotKnownFixed, "when PAPPL's main loop waits only for jobs that print"},
    {"cupsArrayDelete", kLibcups, kLibpappl,
     "a printer's list of active jobs is forgotten as it goes (with cupsArrayCount)", kPappl131,
     kNotKnownFixed, "with cupsArrayCount's correction"},
    {"httpWait", kLibcups, kLibpappl, "an idle connection is kept 30 s, and after it asked to end", kPapplAndCups,
     kNotKnownFixed, "when PAPPL limits clients per host"},
    {"httpReadRequest", kLibcups, kLibpappl, "no bound on the time of a request's header", kPapplAndCups,
     kNotKnownFixed, "when PAPPL bounds the time of a request's header"},
    {"httpUpdate", kLibcups, kLibpappl, "no bound on the time of a request's header", kPapplAndCups,
     kNotKnownFixed, "when PAPPL bounds the time of a request's header"},
    {"httpRead2", kLibcups, kLibpappl, "a client's document is copied to the spool however large it is",
     kPapplAndCups, kNotKnownFixed, "when PAPPL bounds documents itself"},

    // libavahi-client: called by PAPPL.
    {"avahi_service_browser_new", kLibavahiClient, kLibpappl,
     "PAPPL browses without an Avahi client, and Avahi ends the process", kPappl131, kFixedUpstream,
     "with PAPPL 1.4.6"},

    // libc: called by libcups.
    {"bind", kLibc, kLibcups, "the control socket is bound readable and writable by all", kPapplAndCups,
     kNotKnownFixed, "when PAPPL gives its control socket a safe mode"},
    {"accept", kLibc, kLibcups, "no limit of connections per host", kPapplAndCups, kNotKnownFixed,
     "when PAPPL limits clients per host"},
    {"recv", kLibc, kLibcups, "a header's time unbounded; an upload holds state saves off", kPapplAndCups,
     kNotKnownFixed, "when PAPPL bounds a request's header and saves apart from a copy"},
});

// The versions the rows were checked against, by library.
struct CheckedVersions {
    std::string_view library;
    std::string_view label;    // the library's name in messages
    std::string_view product;  // its name in a server header or user agent ("PAPPL/1.3.1")
    std::array<std::string_view, 2> versions;
};

inline constexpr std::array kCheckedVersions = std::to_array<CheckedVersions>({
    {kLibpappl, "PAPPL", "PAPPL", {"1.3.1", ""}},
    {kLibcups, "libcups", "CUPS", {"2.4.2", "2.4.10"}},
});

}  // namespace corrections
