/*
 * Checks how a packet is taken out of a server's answer, which is either the packet itself or an
 * array holding it at a given index. A payload of the wrong shape shows one error naming the
 * method and throws EAbort. A good one yields a reference into the payload, so the payload must
 * outlive it.
 */
#include "platform/framework/ServerReply.h"
#include "platform/packet/Errors.h"
#include "platform/packet/Variant.h"
#include "tests/support/ScriptedFramework.h"

#include <gtest/gtest.h>

using af::test::ScriptedFramework;

namespace {

// The single value tells one packet from another in the checks.
af::DataPacket onePacket(const QString& value) {
    af::DataPacket p;
    p.addField(QStringLiteral("CDFILIAL"), af::FieldType::Text, 4);
    p.appendRow({value});
    return p;
}

}  // namespace

TEST(ServerReply, APayloadThatIsNotWhatTheMethodAnswersIsRefusedOneWay) {
    const QVariant packet = af::packetVariant(onePacket(QStringLiteral("0001")));
    struct Case {
        const char* name;
        QVariant payload;
        int index;
    };
    // Index -1 means that the payload itself must be the packet; 0 or more picks an array element.
    // An array of one packet asked for index 1 is too short.
    const Case cases[] = {
        {"text instead of a packet", QVariant(QStringLiteral("não é pacote")), -1},
        {"null payload", QVariant(), -1},
        {"packet where an array belongs", packet, 0},
        {"array too short", QVariant(QVariantList{packet}), 1},
        {"element that is no packet", QVariant(QVariantList{packet, QVariant(qint64(7))}), 1},
    };
    for (const Case& c : cases) {
        // A new framework for each case keeps an error that was not shown from being counted in
        // the next one.
        ScriptedFramework fw;
        fw.expectError(QStringLiteral("Resposta inválida do servidor para GetGrupProd."));
        EXPECT_THROW(af::replyPacket(c.payload, QStringLiteral("GetGrupProd"), c.index), af::EAbort)
            << c.name;
        EXPECT_TRUE(fw.verifyAllConsumed()) << c.name;
    }
}

TEST(ServerReply, HandsBackThePacketInPlace) {
    ScriptedFramework fw;
    const QVariant payload(QVariantList{af::packetVariant(onePacket(QStringLiteral("0001"))),
                                        af::packetVariant(onePacket(QStringLiteral("0002")))});
    const af::DataPacket& second = af::replyPacket(payload, QStringLiteral("GetItAprovaGeral"), 1);
    EXPECT_EQ(second.value(0, u"CDFILIAL").toString(), QStringLiteral("0002"));
    // The reference is into the payload itself, not into a copy that is gone.
    EXPECT_EQ(&second, &af::packetOf(static_cast<const QVariantList*>(payload.constData())->at(1)));
    // With no index given, the payload itself is taken as the packet.
    const QVariant single = af::packetVariant(onePacket(QStringLiteral("0003")));
    EXPECT_EQ(
        af::replyPacket(single, QStringLiteral("GetParamGeral")).value(0, u"CDFILIAL").toString(),
        QStringLiteral("0003"));
}
