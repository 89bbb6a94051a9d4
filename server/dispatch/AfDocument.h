#pragma once
// The AF document: the AFs of one supplier and issuing branch rendered from a report
// definition into a PDF of the FTP area, and compressed into a zip when the supplier asks.

#include "server/store/Store.h"

#include <QString>
#include <QStringList>

namespace af::server {

struct AfDocumentRequest {
    QString definitionFile;  // path of the *.QR2
    QString title;           // overrides the definition's title when not empty
    QString cdForneced;
    QString cdFilLanc;
    QStringList filDest;     // destination branches of the AFs
    QStringList nrAutoForn;  // their numbers
    QString printedBy;
};

enum class DocumentOutcome { Written, Empty, Failed };

// Runs the definition's query for the AFs and writes `pdfFile`. Rendering is serialised in
// the process (fonts and the PDF engine are shared). *error on Failed.
DocumentOutcome writeAfDocument(store::Store& s, const AfDocumentRequest& r, const QString& pdfFile,
                                QString* error);

// A zip holding `file` under its own name, written through a temporary file. False with *error.
bool zipFile(const QString& file, const QString& zipPath, QString* error);

// ":NAME" placeholders outside quoted literals replaced by "?", their names in order.
QString positionalSql(const QString& sql, QStringList* names);

}  // namespace af::server
