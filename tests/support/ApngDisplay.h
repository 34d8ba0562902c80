#pragma once

#include "check/ExactCheck.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

// What an animated PNG shows, as apngdis (a program of its own, sharing no code with this
// one) composes it. It writes every frame composed on the canvas as 8-bit RGBA, with its
// delay as stored ("delay=1/10"), the default image first when it is no frame.
struct ApngdisFrame
{
    Check::Pixels pixels;
    QString delay;
};

// The frames, or an empty list with error saying why apngdis could not read the file.
QList<ApngdisFrame> apngdisFrames(const QByteArray& apng, QString* error = nullptr);

// The frames as a timeline: each distinct canvas in turn with how long it shows, canvases
// that follow an equal one merged into it and their delays added.
struct ShownCanvas
{
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> rgba;
    // Seconds as a fraction in its lowest terms.
    qint64 delayNumerator = 0;
    qint64 delayDenominator = 1;

    bool operator==(const ShownCanvas&) const = default;
};

QList<ShownCanvas> apngdisTimeline(const QByteArray& apng, QString* error = nullptr);
