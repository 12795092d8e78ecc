// A correction of PAPPL 1.3.1's submit sub-command: it takes "-n COPIES"
// and never sends the copies, so that "zxprinter submit -n 2 file" printed
// one copy. The program turns "-n COPIES" into "-o copies=COPIES", which
// PAPPL sends as the job's copies.
#pragma once

#include <string>
#include <vector>

// The command line with submit's "-n COPIES" given as "-o copies=COPIES"
// (a command line that is not a submit comes back unchanged). Sets `error`
// (and returns nothing) when COPIES is not a whole number from 1 to
// kMaxSubmitCopies.
inline constexpr int kMaxSubmitCopies = 9999;
std::vector<std::string> CorrectSubmitCopies(int argc, char* argv[], std::string& error);
