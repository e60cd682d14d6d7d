#pragma once

#include <QtGlobal>

// The bounds of one fetch.
struct FetchLimits
{
    long connectTimeoutSeconds = 30;
    // A transfer slower than 1 byte/s for this long is abandoned.
    long lowSpeedSeconds = 60;
    qint64 maxBodyBytes = qint64(64) * 1024 * 1024;
    long maxRedirects = 10;

    // The defaults above, with the two time-outs taken from the environment when set to a whole
    // number of seconds (1 or more): MORVANE_CONNECT_TIMEOUT and MORVANE_LOW_SPEED_TIME. Tests
    // lower them to see a silent server give up quickly.
    static FetchLimits fromEnvironment();
};
