// Sides of a job and how they reach zxfilter; see page-feed.h.
#include "page-feed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "page-pump.h"
#include "renderer-pair.h"
#include "unique-handle.h"

PagePlan PlanPages(const JobSetup& setup, RcInfo& info, long copyLength, long copiesPerPass, std::string& warning) {
    PagePlan plan;
    plan.passes = setup.plan.documentPasses;
    plan.copyLength = copyLength;
    plan.copiesPerPass = copiesPerPass;
    plan.duplex = setup.duplex;
    plan.reverse = setup.reverse;
    const bool severalCopies = plan.passes > 1 || plan.copyLength > 0;
    if (setup.skipBlank && plan.duplex && (plan.reverse || severalCopies)) {
        // Blank pages left out would shift the sheets planned for reverse
        // order; otherwise they are left out here, where the copies' bounds
        // are known, and zxfilter keeps the white back sides added here.
        plan.dropBlank = !plan.reverse;
        if (plan.reverse) warning = "Skip Blank Pages is not applied to a two-sided job printed in reverse order";
        (void)SetSelectParam(PARAM_SKIP_BLANK, "OFF", &info, 0);
    }
    return plan;
}

std::vector<long> ReversedPassOrder(const PagePlan& plan, long pages) {
    std::vector<long> order;
    const long copyLength = plan.copyLength > 0 ? plan.copyLength : pages;
    for (long first = 1; first <= pages; first += copyLength) {
        std::vector<long> copy;
        for (long page = first; page < first + copyLength && page <= pages; ++page) copy.push_back(page);
        if (plan.duplex && copy.size() % 2 != 0) copy.push_back(0);
        // Sheets in reverse order, each sheet's sides as they were.
        const std::size_t sheet = plan.duplex ? 2 : 1;
        for (std::size_t end = copy.size(); end > 0; end -= sheet) {
            order.insert(order.end(), copy.begin() + static_cast<std::ptrdiff_t>(end - sheet),
                         copy.begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    return order;
}

namespace {

// Offsets of the pages of the PPM file `in` (`width` x `height` each).
std::optional<std::vector<off_t>> IndexPpmPages(int in, long width, long height, std::string& error) {
    std::vector<off_t> offsets;
    const off_t pageBytes = static_cast<off_t>(width) * height * 3;
    const off_t end = ::lseek(in, 0, SEEK_END);
    if (end < 0 || ::lseek(in, 0, SEEK_SET) != 0) {
        error = std::string("Unable to read the document: ") + std::strerror(errno);
        return std::nullopt;
    }
    for (long page = 1;; ++page) {
        off_t at = ::lseek(in, 0, SEEK_CUR);
        std::optional<PpmPageSize> size = ReadPpmPageHeader(in, error);
        if (!size) {
            if (!error.empty()) return std::nullopt;
            return offsets;
        }
        if (size->width != width || size->height != height) {
            error = "Page " + std::to_string(page) + " is " + std::to_string(size->width) + "x" +
                    std::to_string(size->height) + " pixels; the paper needs " + std::to_string(width) + "x" +
                    std::to_string(height);
            return std::nullopt;
        }
        off_t next = ::lseek(in, 0, SEEK_CUR) + pageBytes;
        if (next > end) {
            error = "Page " + std::to_string(page) + " ends early";
            return std::nullopt;
        }
        offsets.push_back(at);
        if (::lseek(in, next, SEEK_SET) < 0) return offsets;
    }
}

}  // namespace

std::optional<long> CountPpmPages(const std::string& path, long width, long height, std::string& error) {
    UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) {
        error = "Unable to open \"" + path + "\": " + std::strerror(errno);
        return std::nullopt;
    }
    auto offsets = IndexPpmPages(in.get(), width, height, error);
    if (!offsets) return std::nullopt;
    return static_cast<long>(offsets->size());
}

std::string PageFeeder::FeedPass(const PageSource& source, int pass, const std::vector<long>& order) {
    const long width = source.render.width, height = source.render.height;
    auto white = [&](std::string& error) {
        // (A white side never comes first; should it, zxfilter starts now.)
        if (!started_) {
            started_ = true;
            if (beforeFirstSide && !beforeFirstSide(error)) return false;
        }
        if (!WriteWhitePage(out_, width, height, cancelled_)) {
            if (!cancelled_) error = std::string("Unable to pass the pages to zxfilter: ") + std::strerror(errno);
            return false;
        }
        ++sidesSent_;
        ++copySides_;
        if (afterSide) afterSide();
        return true;
    };
    // A copy that ends on a front side gets a white back side, unless it is
    // the job's last.
    auto endCopy = [&](bool last, std::string& error) {
        const bool odd = copySides_ % 2 != 0;
        const bool ended = last || !odd || !plan_.duplex || white(error);
        // The next copy counts its sides from its own first one (the white
        // back side above is this copy's).
        copySides_ = copyPages_ = 0;
        return ended;
    };
    const bool lastPass = pass + 1 >= plan_.passes;

    if (!order.empty()) {
        // The sides are planned: the pages in `order`, white sides between.
        std::vector<long> pages;
        for (long page : order) {
            if (page > 0) pages.push_back(page);
        }
        std::size_t at = 0;  // position in `order`
        auto whitesAfter = [&](std::string& error) {
            while (at < order.size() && order[at] == 0) {
                ++at;
                if (!white(error)) return false;
            }
            return true;
        };
        // In a planned order the padding page comes first in each copy.
        auto mayDrop = [&](long index) {
            if (!plan_.dropPadding) return false;
            long page = pages[static_cast<std::size_t>(index - 1)];
            long length = plan_.copyLength > 0 ? plan_.copyLength : static_cast<long>(pages.size());
            return page % length == 0;
        };
        std::string error;
        if (!whitesAfter(error)) return error;
        auto afterPage = [&](bool sent, std::string& hookError) {
            ++at;
            ++pagesRead_;
            if (sent) {
                ++sidesSent_;
                if (afterSide) afterSide();
            }
            return whitesAfter(hookError);
        };
        return Pump(source, pages, mayDrop, afterPage);
    }

    // The pages as they come, copies ended by counting.
    const long copyLength = plan_.copyLength;
    copiesInPass_ = 0;
    auto mayDrop = [&](long page) {
        if (plan_.dropBlank) return true;
        return plan_.dropPadding && copyLength > 0 && page % copyLength == 0;
    };
    auto afterPage = [&](bool sent, std::string& hookError) {
        if (sent) {
            ++sidesSent_;
            ++copySides_;
            if (afterSide) afterSide();
        }
        ++copyPages_;
        ++pagesRead_;
        if (copyLength > 0 && copyPages_ == copyLength) {
            // The pass's last copy is the job's last only in the last pass.
            bool last = lastPass && ++copiesInPass_ >= plan_.copiesPerPass;
            return endCopy(last, hookError);
        }
        return true;
    };
    // Pages that are never left out are spliced, not read through.
    bool mayDropAny = plan_.dropBlank || (plan_.dropPadding && copyLength > 0);
    std::string error = Pump(source, {}, mayDropAny ? std::function<bool(long)>(mayDrop) : nullptr, afterPage);
    if (!error.empty() || cancelled_) return error;
    if (copyLength == 0 && plan_.duplex && plan_.passes > 1 && !endCopy(lastPass, error)) return error;
    return error;
}

std::string PageFeeder::Pump(const PageSource& source, const std::vector<long>& pages,
                             const std::function<bool(long)>& mayDrop,
                             const std::function<bool(bool, std::string&)>& afterPage) {
    const long width = source.render.width, height = source.render.height;
    PumpHooks hooks;
    hooks.beforePage = [&](std::string& error) {
        if (started_) return true;
        started_ = true;
        return !beforeFirstSide || beforeFirstSide(error);
    };
    hooks.afterPage = afterPage;
    hooks.mayDropBlank = mayDrop;
    std::string error;

    // One page (`page` 0: every page) of the source into `out`.
    UniqueFd file;
    std::optional<std::vector<off_t>> offsets;
    auto pumpFrom = [&](long page, const PumpHooks& pumpHooks) -> std::string {
        if (source.isPpm) {
            if (page > 0) {
                if (page > static_cast<long>(offsets->size())) return "The document has no page " + std::to_string(page);
                if (::lseek(file.get(), (*offsets)[static_cast<std::size_t>(page - 1)], SEEK_SET) < 0) {
                    return std::string("Unable to read the document: ") + std::strerror(errno);
                }
            }
            PumpResult result = PumpPages(file.get(), out_, width, height, cancelled_, pumpHooks, error);
            return result == PumpResult::BadInput || result == PumpResult::WriteFailed ? error : "";
        }
        RenderRequest request = source.render;
        request.page = page;
        UniqueFd rendered;
        RendererStart renderer = StartRendererPipe(request, rendered, rendererSlot_);
        if (!renderer) return renderer.error;
        PumpResult result = PumpPages(rendered.get(), out_, width, height, cancelled_, pumpHooks, error);
        rendered.reset();
        // Ghostscript is stopped when its pages are no longer wanted.
        std::string renderError = EndRenderer(renderer.pid, result != PumpResult::Done, rendererSlot_).error;
        if (result == PumpResult::BadInput || result == PumpResult::WriteFailed) return error;
        return cancelled_ ? "" : renderError;
    };
    if (source.isPpm) {
        file.reset(::open(source.render.document.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file) return "Unable to open \"" + source.render.document + "\": " + std::strerror(errno);
        // Pages in another order are found by their offsets in the file.
        if (!pages.empty() && !(offsets = IndexPpmPages(file.get(), width, height, error))) return error;
    }
    if (pages.empty()) return UseTwoRenderers(source) ? PumpTwoRenderers(source, hooks) : pumpFrom(0, hooks);
    // Pages in another order: one at a time (a rendering each).
    long position = 0;
    for (long page : pages) {
        const long at = ++position;
        PumpHooks one = hooks;
        one.maxPages = 1;
        one.mayDropBlank = mayDrop ? std::function<bool(long)>([&mayDrop, at](long) { return mayDrop(at); }) : nullptr;
        if (std::string failure = pumpFrom(page, one); !failure.empty() || cancelled_) return failure;
    }
    return {};
}

bool PageFeeder::UseTwoRenderers(const PageSource& source) const {
    if (source.isPpm || evenRendererSlot == nullptr) return false;
    const RendererChoice choice = ChooseRendererCount();
    const RenderRequest& render = source.render;
    if (!choice.two || render.firstPage <= 0 || render.lastPage - render.firstPage + 1 < choice.fewestPages()) {
        return false;
    }
    return BeginsAsPdf(render.document);
}

// The range rendered by two renderers at once, of its pages 1, 3, 5, ...
// and 2, 4, 6, ..., passed on in order.
std::string PageFeeder::PumpTwoRenderers(const PageSource& source, const PumpHooks& hooks) {
    RendererPairResult result =
        RenderWithTwoRenderers(source.render, out_, cancelled_, hooks, {rendererSlot_, evenRendererSlot}, nullptr);
    return result.error;
}
