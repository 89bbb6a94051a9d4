#pragma once
// The connection and query tests run on the scripted host of tests/support; these read what it
// showed.

#include "tests/support/ScriptedFramework.h"

#include <QStringList>

#include <cstddef>

namespace af::nettest {

// The texts of the error messages `fw` showed, from prompt number `from` on.
inline QStringList errorsShown(const af::test::ScriptedFramework& fw, std::size_t from = 0) {
    QStringList out;
    const auto& all = fw.prompts();
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].kind == af::test::PromptKind::Message && all[i].msgKind == MsgKind::Error)
            out << all[i].text;
    return out;
}

// Lets the next message be any error: for failures whose text the test reads afterwards.
inline void expectAnyError(af::test::ScriptedFramework& fw) {
    fw.expect(
        af::test::PromptKind::Message,
        [](const af::test::Prompt& p) { return p.msgKind == MsgKind::Error; }, "an error");
}

}  // namespace af::nettest
