#pragma once
// Small item tables for the dataset tests.

#include "platform/dataset/ClientDataSet.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include <memory>
#include <string>
#include <vector>

namespace af::test {

inline QDateTime dt(int y, int m, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, mi));
}

// The item key fields and a few others, in packet form.
inline DataPacket itemPacket() {
    DataPacket p;
    p.addField("CDFILDEST", FieldType::Text, 4)
        .addField("CDFILLANC", FieldType::Text, 4)
        .addField("NRAUTOFORN", FieldType::Text, 10)
        .addField("CDPRODUTO", FieldType::Text, 10)
        .addField("CDMARCA", FieldType::Text, 10)
        .addField("DTPROGITMAF", FieldType::DateTime)
        .addField("CDARVPROD", FieldType::Text, 20)
        .addField("QTORIG", FieldType::Float)
        .addField("IDMARCADO2", FieldType::FixedText, 1)
        .addField("DSJUSTITMAF", FieldType::Text, 100);
    // rows in load order: natural order is 1..5
    p.appendRow(
        {"0001", "0002", "0000000010", "P1", "m1", dt(2024, 5, 10), "B", 10.0, "N", QVariant()});
    p.appendRow({"0001", "0002", "0000000010", "P2", "m1", dt(2024, 5, 3), "A", 20.0, "S", "ok"});
    p.appendRow(
        {"0001", "0002", "0000000010", "P3", "M2", dt(2024, 5, 7), "C", 30.0, "S", QVariant()});
    p.appendRow(
        {"0003", "0002", "0000000011", "P1", "m1", dt(2024, 5, 10), "B", 40.0, "N", QVariant()});
    p.appendRow({"0003", "0002", "0000000011", "P4", "Xy", dt(2024, 5, 1, 14, 30), "D", 50.0, "S",
                 QVariant()});
    return p;
}

inline std::unique_ptr<ClientDataSet> itemTable() {
    auto ds = std::make_unique<ClientDataSet>();
    ds->setObjectName("cdsItAprovaGeral");
    ds->AddIndex("PADRAO", "DTPROGITMAF;CDARVPROD");
    ds->AddIndex("ALTERACAO", "CDARVPROD;DTPROGITMAF");
    ds->setData(itemPacket());
    return ds;
}

// Products of the visible rows, in cursor order; leaves the cursor on the last row.
inline std::string walk(ClientDataSet& ds, const char* field = "CDPRODUTO") {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        if (!out.empty()) out += ",";
        out += ds.FieldByName(QString::fromLatin1(field)).AsString().toStdString();
    }
    return out;
}

inline std::string cur(ClientDataSet& ds) {
    return ds.FieldByName(u"CDPRODUTO").AsString().toStdString();
}

// Numbers and dates as the workstation shows them by default.
class PtBrLocale : public ::testing::Environment {
  public:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
};
inline ::testing::Environment* const kLocaleEnv =
    ::testing::AddGlobalTestEnvironment(new PtBrLocale);

}  // namespace af::test
