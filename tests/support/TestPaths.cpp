#include "TestPaths.h"

#include <QStandardPaths>

namespace TestPaths {

QString Helper(const QString& name) { return QStringLiteral(TRELVANO_HELPERS_DIR) + "/" + name; }
QString SourceDir() { return QStringLiteral(TRELVANO_SOURCE_DIR); }
QString BuildDir() { return QStringLiteral(TRELVANO_BUILD_DIR); }
QString Program(const QString& name) { return QStandardPaths::findExecutable(name); }

} // namespace TestPaths
