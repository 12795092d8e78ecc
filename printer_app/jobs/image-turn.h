// An image turned by a quarter, a half or three quarters, for a landscape
// photo on a portrait page or an orientation the job asked for. The rows
// of a turned image come in another order than the file's, so the image is
// first read whole, at no more pixels than the page needs of it.
#pragma once

#include <memory>
#include <vector>

#include "jobs/image-page.h"

class TurnedRows : public ImageRows {
public:
    // `source` turned counter-clockwise by `turn` degrees (90, 180 or 270),
    // kept at most `keepWidth` x `keepHeight` pixels (in the source's
    // orientation).
    TurnedRows(std::unique_ptr<ImageRows> source, int turn, unsigned keepWidth, unsigned keepHeight);

    // Reads the whole source. Returns "" or the image's fault.
    std::string Load();

    unsigned width() const override { return quarter() ? keptHeight_ : keptWidth_; }
    unsigned height() const override { return quarter() ? keptWidth_ : keptHeight_; }
    std::string Next(unsigned char* rgb) override;

private:
    bool quarter() const { return turn_ == 90 || turn_ == 270; }

    std::unique_ptr<ImageRows> source_;
    int turn_;
    unsigned keptWidth_, keptHeight_;
    std::vector<unsigned char> kept_;  // the source, keptWidth_ x keptHeight_ RGB
    unsigned next_ = 0;                // the next row given
};
