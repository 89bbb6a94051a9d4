#include "host/PickerDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace afhost {

PickerDialog::PickerDialog(const QString& caption, const PickerTable& table, bool severalRows,
                           const QList<int>& checked, int current, QWidget* parent)
    : QDialog(parent),
      several_(severalRows),
      search_(new QLineEdit(this)),
      view_(new QTableView(this)),
      model_(new QStandardItemModel(int(table.rows.size()), int(table.headers.size()), this)),
      proxy_(new QSortFilterProxyModel(this)) {
    setWindowTitle(caption);
    setObjectName(QStringLiteral("pickerDialog"));
    model_->setHorizontalHeaderLabels(table.headers);
    for (int r = 0; r < table.rows.size(); ++r) {
        for (int c = 0; c < table.headers.size(); ++c) {
            auto* item = new QStandardItem(table.rows[r].value(c));
            item->setEditable(false);
            if (c == 0 && several_) {
                item->setCheckable(true);
                item->setCheckState(checked.contains(r) ? Qt::Checked : Qt::Unchecked);
            }
            model_->setItem(r, c, item);
        }
    }
    proxy_->setSourceModel(model_);
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view_->setModel(proxy_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->verticalHeader()->hide();
    view_->resizeColumnsToContents();
    if (current >= 0 && current < model_->rowCount())
        view_->setCurrentIndex(proxy_->mapFromSource(model_->index(current, 0)));
    else if (proxy_->rowCount() > 0)
        view_->setCurrentIndex(proxy_->index(0, 0));

    search_->setPlaceholderText(QStringLiteral("Pesquisar"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        proxy_->setFilterFixedString(t);
        if (proxy_->rowCount() > 0 && !view_->currentIndex().isValid())
            view_->setCurrentIndex(proxy_->index(0, 0));
    });
    connect(view_, &QTableView::doubleClicked, this, [this] {
        if (!several_) accept();
    });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    if (several_) {
        auto* all = buttons->addButton(QStringLiteral("Marcar todos"), QDialogButtonBox::ActionRole);
        auto* none = buttons->addButton(QStringLiteral("Desmarcar todos"), QDialogButtonBox::ActionRole);
        connect(all, &QPushButton::clicked, this, [this] { setAllVisibleChecked(true); });
        connect(none, &QPushButton::clicked, this, [this] { setAllVisibleChecked(false); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(view_);
    layout->addWidget(buttons);
    resize(640, 420);
    search_->setFocus();
}

void PickerDialog::setAllVisibleChecked(bool on) {
    for (int r = 0; r < proxy_->rowCount(); ++r) {
        const QModelIndex src = proxy_->mapToSource(proxy_->index(r, 0));
        model_->itemFromIndex(src)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

QList<int> PickerDialog::chosenRows() const {
    QList<int> out;
    if (!several_) {
        const QModelIndex cur = view_->currentIndex();
        if (cur.isValid()) out << proxy_->mapToSource(cur).row();
        return out;
    }
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->item(r, 0)->checkState() == Qt::Checked) out << r;
    return out;
}

}  // namespace afhost
