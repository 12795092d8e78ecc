// Which sides a job's pages make, and feeding them to zxfilter: copies that
// each start on a front side in two-sided jobs, pages left out or reversed,
// from a rendered document or a PPM file. Both front ends feed zxfilter
// through here whenever the pages do not simply go as they come.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "job-choices.h"
#include "page-pump.h"
#include "renderer.h"

// How the pages of one pass (one rendering of the document) become sides.
struct PagePlan {
    int passes = 1;           // renderings of the document, one collated copy each
    long copyLength = 0;      // pages of each copy inside a pass; 0: the pass is one copy
    long copiesPerPass = 1;   // copies inside a pass (with copyLength)
    bool duplex = false;      // two-sided: every copy starts on a front side
    bool reverse = false;     // sides in reverse order, sheet by sheet
    bool dropBlank = false;   // blank pages are left out here (not by zxfilter)
    bool dropPadding = false; // the last page of each copy is a white page a spooler added for
                              // two-sided printing; it is left out when it is blank
};

// The plan of a job whose settings BuildJobRc made in `info` (with `setup`):
// passes from the copy plan, two-sided, reverse order and skipping blank
// pages from the settings `setup` holds (not read back from `info`),
// and `copyLength` / `copiesPerPass` for collated copies a spooler already
// put one after another into the document (0 / 1: none). Blank pages of
// two-sided collated copies are left out by the feeder, so that every copy
// starts on a front side; a two-sided job in reverse order skips none (its
// sheets are planned ahead), and `warning` says so. Either way ZXSkipBlank
// is turned OFF in `info`, so that zxfilter keeps every side it gets.
PagePlan PlanPages(const JobSetup& setup, RcInfo& info, long copyLength, long copiesPerPass, std::string& warning);

// The order of one pass when `plan.reverse`: page numbers 1..`pages`, and 0
// for a white back side. Each copy (of `plan.copyLength` pages, or the whole
// pass) is padded to whole sheets when two-sided and then reversed sheet by
// sheet, so that face-up output stacks in reading order.
std::vector<long> ReversedPassOrder(const PagePlan& plan, long pages);

// The number of pages of the PPM file `path`, each `width` x `height`;
// nullopt (with `error` set) when a header is malformed or a page is cut.
std::optional<long> CountPpmPages(const std::string& path, long width, long height, std::string& error);

// Where the pages of a pass come from.
struct PageSource {
    RenderRequest render;  // document, resolution and page size (pages: ignored)
    bool isPpm = false;    // a PPM file, read directly; else rendered by Ghostscript
};

// Feeds the passes of one job into `out` (zxfilter's input).
class PageFeeder {
public:
    PageFeeder(const PagePlan& plan, int out, const std::atomic<bool>& cancelled, std::atomic<pid_t>* rendererSlot)
        : plan_(plan), out_(out), cancelled_(cancelled), rendererSlot_(rendererSlot) {}

    // Called before the first side is written (to start zxfilter).
    std::function<bool(std::string& error)> beforeFirstSide;
    // Called after each side written (a page or a white side).
    std::function<void()> afterSide;

    // The slot for the process id of the second renderer, of every other
    // page, which a cancel stops too. A PDF whose pages come as they are,
    // from a first to a last page, is rendered by two renderers at once
    // where ChooseRendererCount allows it for that many pages
    // (RenderWithTwoRenderers).
    std::atomic<pid_t>* evenRendererSlot = nullptr;

    // Feeds pass `pass` (0-based). `order` (from ReversedPassOrder) or
    // empty for the pages as they come. Returns "" when the pass went
    // through or was cancelled, else a message.
    std::string FeedPass(const PageSource& source, int pass, const std::vector<long>& order);

    long sidesSent() const { return sidesSent_; }  // pages and white sides written
    long pagesRead() const { return pagesRead_; }   // pages of the document read

private:
    std::string Pump(const PageSource& source, const std::vector<long>& pages, const std::function<bool(long)>& mayDrop,
                     const std::function<bool(bool, std::string&)>& afterPage);
    bool UseTwoRenderers(const PageSource& source) const;
    std::string PumpTwoRenderers(const PageSource& source, const PumpHooks& hooks);

    PagePlan plan_;
    int out_;
    const std::atomic<bool>& cancelled_;
    std::atomic<pid_t>* rendererSlot_;
    bool started_ = false;
    long sidesSent_ = 0, pagesRead_ = 0;
    long copySides_ = 0, copyPages_ = 0, copiesInPass_ = 0;
};
