// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Generated forms and ui directories for the benchmarks.
namespace BenchForms {

// A .ui document with one top-level QWidget named formName holding `count` leaf
// widgets, cycling through `classes`, grouped by twenty in grid-laid-out QWidget
// groups. Every levelEvery-th leaf (0: none) carries kx_prop_int_user_level 5.
QByteArray GenerateUi(const QString& formName, const QStringList& classes, int count, int levelEvery = 0);

// The mapped classes that a plain QUiLoader also builds as children of a form: the
// main window is a top-level class and the plot is unknown to the bare loader.
QStringList LoadableMappedClasses();

// Writes app.json (key -> file) and <key>.ui into directory; returns false on failure.
bool WriteUiDirectory(const QString& directory, const QString& key, const QByteArray& ui);

} // namespace BenchForms
