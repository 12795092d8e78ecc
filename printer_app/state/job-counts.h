// What a job has printed: the sides zxfilter reports (IPP impressions) and
// the sheets they take, kept per job for the job's IPP attributes.
#pragma once

#include <optional>
#include <string_view>

#include <pappl/pappl.h>

// Makes `job` known with nothing printed: it reports 0 sheets from now on.
void RegisterJob(pappl_job_t* job);

// Adds `sides` printed sides to `job`: its impressions, and its sheets
// (two sides a sheet when `duplex`, one otherwise).
void AddPrintedSides(pappl_job_t* job, int sides, bool duplex);

// The job is two-sided (`duplex`): its sheets are its sides paired. Noted
// before its first side is counted.
void NoteJobDuplex(pappl_job_t* job, bool duplex);

// The printer reports `sides` sides of `job` printed in all (its own page
// count): the job's impressions and sheets become that, in place of what
// zxfilter reported.
void SetPrinterCountedSides(pappl_job_t* job, long sides);

// The job-media-sheets-completed value of the job whose job-uuid is `uuid`;
// nullopt for a job this process has not seen.
std::optional<int> MediaSheetsCompleted(std::string_view uuid);
