#pragma once

// What the timer window says when an operation with the box (Read Timer, Save + transfer,
// Create Service) fails. The cause is told apart by the error's type, never by its text: the box
// refused the log-in, the box does not hold the file, the box cannot be reached, a file here
// could not be written.

#include <QString>

#include <exception>

enum class BoxFailure
{
    LoginRefused,
    MissingOnBox,
    Unreachable, // any other failed request: the box did not answer as it should
    LocalFile,
    Other, // the error's own text says it (a cancelled password prompt, say)
};

BoxFailure classifyBoxFailure(const std::exception &error);
// The sentence to show; "keine Verbindung zur Box ...." for an unreachable box.
QString boxFailureMessage(const std::exception &error);
