#pragma once

#include "Errors.h"

#include <QByteArray>
#include <QString>

class FileWriteError : public MorvaneError
{
public:
    using MorvaneError::MorvaneError;
};

// Replaces the file at `path` with `bytes` as a whole, through a temporary file beside it: a
// failure (a folder that does not exist, a full disk) leaves an existing file exactly as it was
// and no temporary file behind. Throws FileWriteError.
void writeFileAtomically(const QString &path, const QByteArray &bytes);
