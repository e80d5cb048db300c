// SPDX-License-Identifier: MIT
#include "behaviours/qkxvaluebindings.h"

// TODO(behaviours): bindings land with the interaction core.
void QKxValueBindings::BindEditToSliders(QKxApplication*, QObject*) {}
void QKxValueBindings::BindSliderToEdits(QKxApplication*, QObject*, int) {}
void QKxValueBindings::SetWidgetValueByName(QKxApplication*, const QString&, const QVariant&, QObject*) {}
