#pragma once
// Helpers shared by the packet's source files. Not part of the public API.

#include <QString>

namespace af::packetinternal {

// As deep as lists and maps may nest in what we read: the depth Qt's tree parse of CBOR
// accepts, so that the streamed reader, the body parser and the server agree.
constexpr int kMaxNesting = 1024;

inline QString bad(const QString& what) {
    return QStringLiteral("Pacote de dados inválido: ") + what;
}

}  // namespace af::packetinternal
