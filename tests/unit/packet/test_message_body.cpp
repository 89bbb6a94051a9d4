/*
 * Feeds parseBodyMap() a table of bodies in CBOR and JSON and checks that it returns a map or a
 * fault that bodyFaultText() words as expected. The accepted bodies hold the same args list, so
 * one lookup serves both forms. Refused ones must match an exact sentence, or, where the parser
 * decides the position, only the fault's kind and the ending of its text.
 */
#include "platform/packet/MessageBody.h"

#include <QCborArray>
#include <QCborValue>

#include <gtest/gtest.h>

using af::BodyFault;
using af::BodyForm;

TEST(MessageBody, MapsAreTakenAndEveryOtherBodyRefusedWithItsReason) {
    QCborMap args;
    args.insert(QStringLiteral("args"), QCborArray{1, QStringLiteral("x")});
    const QByteArray cborMap = QCborValue(args).toCbor();
    struct Case {
        const char* name;
        QByteArray body;
        BodyForm form;
        bool ok;
        // Null for malformed bodies, whose text carries a position the table does not fix.
        const char* refusal;  // bodyFaultText of the fault
    };
    const Case cases[] = {
        {"cbor map", cborMap, BodyForm::Cbor, true, ""},
        {"json object", R"({"args":[1,"x"]})", BodyForm::Json, true, ""},
        {"empty cbor", "", BodyForm::Cbor, false, "Corpo da requisição vazio."},
        {"empty json", "", BodyForm::Json, false, "Corpo da requisição vazio."},
        {"cbor array", QCborValue(QCborArray{1}).toCbor(), BodyForm::Cbor, false,
         "O corpo deve ser um mapa CBOR."},
        {"json array", "[1]", BodyForm::Json, false, "O corpo deve ser um objeto JSON."},
        {"truncated cbor", cborMap.left(cborMap.size() - 1), BodyForm::Cbor, false, nullptr},
        {"broken json", R"({"args":)", BodyForm::Json, false, nullptr},
    };
    for (const Case& c : cases) {
        BodyFault fault;
        const auto map = af::parseBodyMap(c.body, c.form, &fault);
        // ASSERT, since the lookup below dereferences the map.
        ASSERT_EQ(map.has_value(), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(map->value(QStringLiteral("args")).toArray().at(1).toString(),
                      QStringLiteral("x"))
                << c.name;
            continue;
        }
        const QString text = af::bodyFaultText(fault, c.form);
        if (c.refusal) {
            EXPECT_EQ(text, QString::fromUtf8(c.refusal)) << c.name;
        } else {
            EXPECT_EQ(fault.kind, BodyFault::Malformed) << c.name;
            // The position is taken from the fault, so text and fault must agree whatever offset
            // the parser reports.
            EXPECT_TRUE(text.endsWith(QStringLiteral("malformado (posição %1).").arg(fault.offset)))
                << c.name;
        }
    }
}
