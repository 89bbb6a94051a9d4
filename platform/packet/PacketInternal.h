#pragma once
// Helpers shared by the packet's source files. Not part of the public API.

#include <QString>

namespace af::packetinternal {

inline QString bad(const QString& what) { return QStringLiteral("Pacote de dados inválido: ") + what; }

}  // namespace af::packetinternal
