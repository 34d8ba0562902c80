#pragma once

#include "core/processes/EngineLimits.h"
#include "gui/ListedSources.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

class Form1;

namespace Core {
class EngineReducer;
class EngineWorkerPool;
class FileReduction;
class OptimiserProcess;
struct ToolEnd;
class OutputPlacement;
} // namespace Core

namespace Gui {

// "Start Reducing": copies every listed file into the output folder as
// <base name>_reduced.png and runs the optimiser on the copy, one file after the other,
// then says "Done." and which files, if any, could not be reduced; a file that failed
// leaves nothing, but for the plain copy of a sound PNG that the optimiser could not reduce. The optimiser is
// optipng, or the program's own engine at the stored level (SettingKey::EngineLevel) or the
// level given for this session; a file the engine refuses goes to optipng.
class ReductionRun
{
public:
    explicit ReductionRun(Form1& form);
    ~ReductionRun();

    void PushButton2_Click();

    // The engine's level for every run of this session, whatever is stored: 1 to 4, or 0
    // for optipng.
    void setSessionLevel(int level) { m_sessionLevel = level; }

    // The window closes mid-run and the program is about to end without unwinding: the
    // optimiser or the engine is ended, the file it worked on keeps its plain copy where it
    // may (Core::plainCopyStays()), a check under way completes, and the work folder goes.
    void abandon();

    // For tests: called with each labelled statement's label as the statement starts,
    // inside its error trap, so that a failure can be made to happen at any step.
    void setStepProbe(std::function<void(int label)> probe) { m_stepProbe = std::move(probe); }

    // One file that could not be reduced: its name, as short as tells it from the run's
    // other files (Core::distinctNames()), and why.
    struct Failure
    {
        QString fileName;
        QString reason;
    };
    // The closing message: "Done." alone when every file was reduced, otherwise followed
    // by how many of the run's files failed and, for the first twenty, which and why.
    static QString doneMessage(const QList<Failure>& failures, int fileCount);

private:
    struct Pass;

    // The two tests before a run: a listed file, an output folder that exists.
    bool readyToRun(Pass& pass);
    // Copies one listed file and optimises its copy, whose check then goes on while the
    // next file is done; a file that fails is filed with its reason.
    void reduceOne(Pass& pass, int position);
    // The output's key, unless an earlier file of this run holds the name (then the file
    // is filed as failed).
    std::optional<QString> takeOutputName(Pass& pass, int position, const QString& source, Core::FileReduction& file);
    // Optimises the copy and hands its check on; false when a step failed first, which
    // leaves the plain copy where one may stay.
    bool optimiseCopy(Pass& pass, int position, const std::shared_ptr<Core::FileReduction>& file,
        const QString& optimiser, const QString& outputKey);
    // The engine at the run's level, or optipng at level 0 or for a file the engine refused.
    Core::ToolEnd optimise(
        Pass& pass, Core::FileReduction& file, const QString& optimiser, const QStringList& arguments);
    // Runs the engine on the file's copy, letting window events run; true when the engine
    // refused it and optipng is to have the copy.
    bool reduceWithEngine(Core::FileReduction& file, int level, bool optimiserAvailable, int startValue, int count);

    Form1& m_form;
    std::optional<int> m_sessionLevel;
    // The files the list names, which no copy may replace.
    ListedSources m_listed;
    std::function<void(int label)> m_stepProbe;
    // What the run holds while it goes, for abandon(): the output folder taken at its
    // start, the file whose copy is in the work folder, its optimiser or the engine at work
    // on it (with the run's workers), and the check of the file before it.
    std::shared_ptr<Core::OutputPlacement> m_placement;
    std::shared_ptr<Core::FileReduction> m_current;
    Core::OptimiserProcess* m_optimiser = nullptr;
    Core::EngineLimits m_limits;
    std::unique_ptr<Core::EngineWorkerPool> m_workers;
    Core::EngineReducer* m_engine = nullptr;
    // The thread that waits for the engine's answer.
    QThreadPool m_workerWaits;
    QFuture<void> m_check;
};

} // namespace Gui
