#pragma once

#include <QLoggingCategory>

// Warnings for developers, on standard error through Qt's own message handler;
// nothing of this reaches the user, the log pane or a file. Silence or widen them
// with QT_LOGGING_RULES (e.g. "trelvano.*.warning=false").
Q_DECLARE_LOGGING_CATEGORY(lcStore)    // the store files: skipped lines, unreadable files
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // values a control or the window would not take
Q_DECLARE_LOGGING_CATEGORY(lcRunner)   // children that could not be started
Q_DECLARE_LOGGING_CATEGORY(lcShutdown) // steps of the shutdown that failed
