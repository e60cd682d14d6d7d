// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

// The program's own failure types. Each is caught exactly where a command handles its
// failures: the download run's one handler, Save and Open (silently), the start-up's reading
// of a list file. Nothing else catches them.

class MorvaneError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A failure of the HTTP layer itself (not of a fetch: a fetch that fails gives the empty text).
class InetError : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
};

// A counter, position or length left the range of its signed integer width.
class OverflowError : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
};

// What a write that failed names, for a caller that tells the person: the path it was given and
// why, either one of the writer's own refusals or the system's reason (in the C library's words,
// UTF-8).
struct WriteProblem
{
    enum class Why {
        NoPath,
        NulInPath,
        NameTooLong,
        DanglingLink,
        NotRegularFile,
        HardLinks,
        MustBeKept, // the list file the run was read from
        NoTemporaryFolder,
        TemporaryFile, // the temporary file in `path`, the temporary folder; `systemReason`
        System,        // `systemReason` says it
    };
    std::string path;
    Why why = Why::System;
    std::string systemReason;
    int systemError = 0; // the errno behind `systemReason`, when the system gave one
};

// The output text file could not be created or written.
class OutputFileError : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
    OutputFileError(const std::string &what, WriteProblem problem)
        : MorvaneError(what)
        , m_problem(std::move(problem))
    {}
    const std::optional<WriteProblem> &problem() const { return m_problem; }

private:
    std::optional<WriteProblem> m_problem;
};

// Thrown, after pending events have been processed, once the user has ended the program
// (closed the main window or chose 終了) while a command was still running. It is not a failure:
// it unwinds the command without any message so that the program can end at once. It does not
// derive from std::exception so that no failure handler mistakes it for one.
class ProgramEnding
{};
