/*
 * Shows the rows of a source in a table with a text filter, a keyboard look-up and optional check
 * marks. PickerModel reads the source on demand and keeps the marks by source row. A filter proxy
 * sits between it and the view, so view rows and source rows differ once a filter is set, and the
 * dialog maps between the two. Key presses on the table pass through eventFilter(), which
 * confirms, marks or feeds the look-up. After closing, chosenRows() turns the current row or the
 * marks into source row numbers.
 */
#include "host/PickerDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace afhost {

PickerSource::~PickerSource() = default;

// --- model ---------------------------------------------------------------------------------

PickerModel::PickerModel(const PickerSource& source, bool marks, QObject* parent)
    : QAbstractTableModel(parent),
      source_(source),
      hasMarks_(marks),
      marks_(size_t(source.rowCount()), 0) {}

// The table is flat: a valid parent has no children, as Qt expects of a table model.
int PickerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : source_.rowCount();
}

int PickerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : source_.columnCount();
}

QVariant PickerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return source_.text(index.row(), index.column());
    if (role == Qt::CheckStateRole && hasMarks_ && index.column() == 0)
        return marked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

// Reached when a check box is clicked in the view; the proxy has mapped the index by then, so its
// row is a source row.
bool PickerModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || !hasMarks_ || index.column() != 0)
        return false;
    setMarked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

QVariant PickerModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return source_.header(section);
    return QAbstractTableModel::headerData(section, o, role);
}

Qt::ItemFlags PickerModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (hasMarks_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

void PickerModel::setMarked(int row, bool on) {
    if (marked(row) == on) return;
    marks_[size_t(row)] = on ? 1 : 0;
    const QModelIndex i = index(row, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

// Entries must be valid source rows. The signal spans the first column from top to bottom, even
// when a few scattered rows changed.
void PickerModel::setMarkedRows(const std::vector<int>& rows, bool on) {
    if (rows.empty()) return;
    for (int r : rows) marks_[size_t(r)] = on ? 1 : 0;
    // One change for the lot: a signal per row would cost more than the marking.
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

// --- dialog --------------------------------------------------------------------------------

PickerDialog::PickerDialog(const QString& caption, const PickerTable& table, bool severalRows,
                           const QList<int>& checked, int current, QWidget* parent)
    : PickerDialog(caption, std::make_shared<TablePickerSource>(table), severalRows, checked,
                   current, parent) {}

// The marks and the search keys are sized once from the row count, so the source must keep its
// rows unchanged while the dialog is open.
PickerDialog::PickerDialog(const QString& caption, std::shared_ptr<const PickerSource> source,
                           bool severalRows, const QList<int>& checked, int current,
                           QWidget* parent)
    : QDialog(parent),
      source_(std::move(source)),
      several_(severalRows),
      search_(new QLineEdit(this)),
      typedLabel_(new QLabel(this)),
      view_(new QTableView(this)),
      model_(new PickerModel(*source_, severalRows, this)),
      proxy_(new QSortFilterProxyModel(this)) {
    setWindowTitle(caption);
    setObjectName(QStringLiteral("pickerDialog"));
    const int rows = source_->rowCount();
    // Rows outside the source are skipped: with 3 rows, a list of 0, 2 and 7 marks 0 and 2.
    for (int r : checked)
        if (r >= 0 && r < rows) model_->setMarked(r, true);

    if (source_->searchColumn() >= 0) {
        keys_.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) keys_.push_back(source_->searchText(r).toCaseFolded());
        // The order is tested, not assumed: the source may be sorted by other rules than QString's
        // comparison, and findPrefix() can search by halves only when this one holds.
        sorted_ = std::is_sorted(keys_.begin(), keys_.end());
    }

    proxy_->setSourceModel(model_);
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    view_->setModel(proxy_);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setTabKeyNavigation(false);
    view_->horizontalHeader()->setStretchLastSection(true);
    view_->verticalHeader()->hide();
    // Column widths from the first rows only: reading every row would cost the whole list.
    view_->verticalHeader()->setResizeContentsPrecision(100);
    view_->horizontalHeader()->setResizeContentsPrecision(100);
    view_->resizeColumnsToContents();
    // The table would use letters, Space and Enter for itself; the filter gets to see them first.
    view_->installEventFilter(this);
    setCurrentSourceRow(current >= 0 && current < rows ? current : 0);

    search_->setObjectName(QStringLiteral("pickerSearch"));
    search_->setPlaceholderText(QStringLiteral("Pesquisar"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        proxy_->setFilterFixedString(t);
        // When filtering has left no current row, the first remaining one takes over, so Enter
        // still has a row to confirm.
        if (proxy_->rowCount() > 0 && !view_->currentIndex().isValid())
            view_->setCurrentIndex(proxy_->index(0, 0));
    });
    connect(view_, &QTableView::doubleClicked, this, [this] {
        if (!several_) accept();
    });
    typedLabel_->setObjectName(QStringLiteral("pickerTyped"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    // An auto-default button becomes the dialog's default on getting the focus. It is switched off
    // for all buttons here, so the default does not wander.
    buttons->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    buttons->button(QDialogButtonBox::Cancel)->setAutoDefault(false);
    if (several_) {
        auto* all =
            buttons->addButton(QStringLiteral("Marcar todos"), QDialogButtonBox::ActionRole);
        auto* none =
            buttons->addButton(QStringLiteral("Desmarcar todos"), QDialogButtonBox::ActionRole);
        all->setAutoDefault(false);
        none->setAutoDefault(false);
        // Both buttons act on the rows the filter leaves; marks on hidden rows survive and are
        // still returned.
        connect(all, &QPushButton::clicked, this, [this] { setAllVisibleChecked(true); });
        connect(none, &QPushButton::clicked, this, [this] { setAllVisibleChecked(false); });
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(search_);
    layout->addWidget(view_);
    layout->addWidget(typedLabel_);
    layout->addWidget(buttons);
    // Wide enough for every column as sized to its title and values (the last one too, which
    // the default width cut), within the screen.
    int columns = view_->verticalScrollBar()->sizeHint().width() + 2 * view_->frameWidth();
    for (int c = 0; c < proxy_->columnCount(); ++c)
        columns += view_->horizontalHeader()->sectionSize(c);
    const QMargins m = layout->contentsMargins();
    // For example, columns of 900 and margins of 11 on both sides ask for 922; a screen 1000 wide
    // cuts that to 900. A narrow table gets 640.
    int width = std::max(640, columns + m.left() + m.right());
    if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen())
        width = std::min(width, s->availableGeometry().width() * 9 / 10);
    resize(width, 420);
    view_->setFocus();
}

void PickerDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the owner's window (or the screen without one).
    QRect area;
    if (QWidget* owner = parentWidget())
        area = owner->window()->frameGeometry();
    else if (QScreen* s = screen())
        area = s->availableGeometry();
    // An owner frame of 1000 by 800 at (100, 100) has its centre at (599, 499); a dialog of 640 by
    // 420 has its own at (319, 209), so it moves to (280, 290).
    if (area.isValid()) move(area.center() - rect().center());
    view_->setFocus();
}

// A row hidden by the filter has no proxy index, and the current row then stays as it was.
void PickerDialog::setCurrentSourceRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const QModelIndex i = proxy_->mapFromSource(model_->index(row, 0));
    if (!i.isValid()) return;
    view_->setCurrentIndex(i);
    view_->scrollTo(i);
}

int PickerDialog::currentRow() const {
    const QModelIndex cur = view_->currentIndex();
    return cur.isValid() ? proxy_->mapToSource(cur).row() : -1;
}

void PickerDialog::setAllVisibleChecked(bool on) {
    std::vector<int> rows;
    rows.reserve(size_t(proxy_->rowCount()));
    for (int r = 0; r < proxy_->rowCount(); ++r)
        rows.push_back(proxy_->mapToSource(proxy_->index(r, 0)).row());
    model_->setMarkedRows(rows, on);
}

// With 3 rows shown and 2 of them marked, the loop stops at the unmarked one and all 3 become
// marked; the next call unmarks them. With no rows shown nothing changes.
void PickerDialog::toggleAllVisible() {
    bool allMarked = proxy_->rowCount() > 0;
    for (int r = 0; r < proxy_->rowCount() && allMarked; ++r)
        allMarked = model_->marked(proxy_->mapToSource(proxy_->index(r, 0)).row());
    setAllVisibleChecked(!allMarked);
}

void PickerDialog::toggleCurrent(bool moveDown) {
    const int row = currentRow();
    if (row < 0) return;
    model_->setMarked(row, !model_->marked(row));
    if (moveDown) {
        // Counted in view rows, so under a filter the step goes to the next row shown; on the last
        // one it stays.
        const int next = view_->currentIndex().row() + 1;
        if (next < proxy_->rowCount())
            view_->setCurrentIndex(proxy_->index(next, view_->currentIndex().column()));
    }
}

bool PickerDialog::findPrefix(const QString& prefix) {
    if (keys_.empty() || prefix.isEmpty()) return false;
    const QString p = prefix.toCaseFolded();
    // A match hidden by the filter is passed over and the look-up goes on to the next one.
    auto visible = [this](size_t r) {
        return proxy_->mapFromSource(model_->index(int(r), 0)).isValid();
    };
    size_t from = 0;
    if (sorted_) {
        // In sorted keys those sharing a prefix form one run, so the loop may stop at the first
        // that does not match. With "ana", "bela", "bruno", "caio" and the prefix "br", the search
        // lands on index 2, "bruno".
        from = size_t(std::lower_bound(keys_.begin(), keys_.end(), p) - keys_.begin());
        for (size_t r = from; r < keys_.size() && keys_[r].startsWith(p); ++r)
            if (visible(r)) {
                setCurrentSourceRow(int(r));
                return true;
            }
        return false;
    }
    for (size_t r = 0; r < keys_.size(); ++r)
        if (keys_[r].startsWith(p) && visible(r)) {
            setCurrentSourceRow(int(r));
            return true;
        }
    return false;
}

void PickerDialog::typeToSearch(const QString& text) {
    // A pause longer than the platform's typing interval starts a new look-up.
    if (!lastKey_.isValid() || lastKey_.elapsed() > QApplication::keyboardInputInterval())
        typed_.clear();
    // Restarted at each key, so the interval counts from the last key, not the first. With an
    // interval of 400 ms, "b" and then "r" after 200 ms look up "br"; after 600 ms, "r" alone.
    lastKey_.start();
    typed_ += text;
    findPrefix(typed_);
    typedLabel_->setText(QStringLiteral("Procurar: %1").arg(typed_));
}

// Returning true keeps a key from the table. A case that breaks out instead goes on to the look-up
// at the end, and what that does not take reaches the table as usual.
bool PickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_ || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // The keypad flag tells where a key sits, not what is held down with it, so the comparisons
    // below leave it out.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            return true;
        case Qt::Key_Escape:
            reject();
            return true;
        case Qt::Key_Insert:
            if (!several_) break;
            toggleCurrent(true);
            return true;
        case Qt::Key_Space:
            // In one-row mode, or with a modifier such as Shift, Space goes on to the look-up, so
            // a typed prefix can contain blanks.
            if (!several_ || mods != Qt::NoModifier) break;
            toggleCurrent(false);
            return true;
        case Qt::Key_A:
            if (several_ && mods == Qt::ControlModifier) {
                toggleAllVisible();
                return true;
            }
            break;
        case Qt::Key_Backspace:
            // Removing the last letter leaves the current row alone, as an empty prefix finds
            // nothing. The timer restarts, so typing can go on from the shortened text.
            if (!typed_.isEmpty()) {
                typed_.chop(1);
                lastKey_.start();
                findPrefix(typed_);
                typedLabel_->setText(typed_.isEmpty() ? QString()
                                                      : QStringLiteral("Procurar: %1").arg(typed_));
            }
            return true;
        default:
            break;
    }
    const QString t = k->text();
    // Arrows and function keys carry no printable text and so stay with the table, as do Ctrl, Alt
    // and Meta combinations.
    if (!t.isEmpty() && t.at(0).isPrint() &&
        !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeToSearch(t);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Marks are read from the model, not the view, so rows hidden by the filter are included, in
// ascending order. In one-row mode the list is empty when no row is current.
QList<int> PickerDialog::chosenRows() const {
    QList<int> out;
    if (!several_) {
        const int r = currentRow();
        if (r >= 0) out << r;
        return out;
    }
    for (int r = 0; r < model_->rowCount(); ++r)
        if (model_->marked(r)) out << r;
    return out;
}

}  // namespace afhost
