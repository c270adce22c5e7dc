/*
 * Defines the logging categories, which report warnings and above unless logging rules say
 * otherwise.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcStore, "trelvano.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "trelvano.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRunner, "trelvano.runner", QtWarningMsg)
Q_LOGGING_CATEGORY(lcShutdown, "trelvano.shutdown", QtWarningMsg)
