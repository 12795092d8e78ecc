// IPP messages owned, and values of IPP attributes as the job options carry
// them (ipp-values.cpp).
#pragma once

#include <pappl/pappl.h>

#include <memory>
#include <string>

// An IPP message owned.
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// The value of the printer attribute `name` in `attrs` as a job option
// carries it ("true", "5", "vivid"); "" when there is none.
std::string AttributeText(ipp_t* attrs, const std::string& name);
