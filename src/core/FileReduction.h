#pragma once

#include "core/OptimiserEnd.h"
#include "core/ReductionOutcome.h"

#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The work for one file, with no window: the output name, the protection of files that
// must never be written, the copy and, once the optimiser has ended, what happened. The
// caller runs the optimiser between copy() and finish() in whatever way suits its wait,
// so the window and the command line share every rule. The steps are separate so that a
// caller can report a failure of each on its own.
class FileReduction
{
public:
    // Answers whether writing a path would replace a file that must never be written.
    using ProtectedTest = std::function<bool(const QString& path)>;

    FileReduction() = default;
    explicit FileReduction(const QString& source);

    const QString& fileName() const { return m_fileName; }

    // The output path in a folder: the folder text, a separator unless it ends in one,
    // the base name and "_reduced.png".
    static QString outputPathFor(const QString& folderText, const QString& baseName);
    void setOutputFolder(const QString& folderText);
    const QString& outputPath() const { return m_outcome.output; }

    // Copies the source to the output path. False when the optimiser must not run: the
    // outcome then says why.
    bool copy(const ProtectedTest& isProtected);

    // The optimiser's arguments for the copy.
    QStringList optimiserArguments() const;

    // Decodes the source for the check in finish(), which does it itself otherwise. A
    // caller may run it on a worker while the optimiser works, so that the check then
    // only has the copy to decode; it must have ended before finish() is called.
    void decodeSource();

    // Opens what the optimiser left at the output path for the check in finish(), which
    // opens it itself otherwise: once open, the check reads those bytes even if the file
    // is removed or replaced meanwhile. Call it as the optimiser ends when the check may
    // run later.
    void holdOutput();

    // Records how the optimiser ended and checks what it left at the output path: the
    // copy must show exactly the source's pixels, or it is removed. Touches nothing but
    // this object and the two files, so it may run on a worker thread.
    void finish(const OptimiserEnd& end);

    const ReductionOutcome& outcome() const { return m_outcome; }

private:
    void fail(ReductionFailure failure, int code = 0, const QString& detail = {});

    QString m_fileName;
    QString m_baseName;
    ReductionOutcome m_outcome;
    std::optional<QImage> m_original;
    std::unique_ptr<QFile> m_heldOutput;
};
