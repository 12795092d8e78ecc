// The bounds of the work one job may take and of what a client may leave
// (job-limits.cpp).
#pragma once

// The bounds of one PDF job (the server's -o options max-pdf-pages and
// max-render-seconds; 0 seconds: no time limit), of the document a client
// may send (-o max-document-mib, in bytes here) and of held jobs.
struct JobLimits {
    long maxPdfPages = 1000;
    int maxRenderSeconds = 600;
    long long maxDocumentBytes = 256LL << 20;
    // The held jobs a user may have, and all users together
    // (-o max-held-jobs-per-user, -o max-held-jobs).
    long maxHeldJobsPerUser = 10;
    long maxHeldJobs = 50;
};

// The server's limits, set once from its options before it runs.
JobLimits& Limits();
