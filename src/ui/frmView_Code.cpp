#include "ui/frmView_Code.h"

#include "ui/twips.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace zendrik {

namespace {

constexpr int kBytesPerRow = 16;
constexpr int kColumns = 19;
constexpr int kAddressColumn = 0;
constexpr int kSpacerColumn = 17;
constexpr int kAsciiColumn = 18;

// Column widths in twips: address, 16 hex cells, spacer, characters.
constexpr int kAddressWidth = 830;
constexpr int kHexWidth = 330;
constexpr int kSpacerWidth = 100;
constexpr int kAsciiWidth = 2200;

// Bytes whose Latin-1 character draws as nothing: the C0 controls, DEL,
// the C1 controls, and the soft hyphen (0xAD), which takes no width where
// no line breaks at it.
constexpr bool hasNoGlyph(int v)
{
    return v < 0x20 || (v >= 0x7F && v <= 0x9F) || v == 0xAD;
}

QString upper(const ByteText& e)
{
    QString s = e.text();
    return s.toUpper();
}

}  // namespace

// The grid's rows, computed from a private copy of the buffer on demand:
// filling is a single copy, and only the rows on screen are ever turned
// into text. Row 0 of the dump (the headers) is the horizontal header, so
// rowCount() is the number of 16-byte rows.
class CodeGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void takeSnapshot(const CodeImage& image, int lastBlock)
    {
        const long long wanted = (static_cast<long long>(lastBlock) + 1) * kBlockBytes;
        const auto count = static_cast<std::size_t>(std::clamp<long long>(wanted, 0, kCodeBufferSize));
        beginResetModel();
        entries_.assign(image.Code_Buffer.begin(), image.Code_Buffer.begin() + static_cast<std::ptrdiff_t>(count));
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(entries_.size() / kBytesPerRow);
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int column = index.column();
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment((column >= 1 && column <= 16 ? Qt::AlignHCenter : Qt::AlignLeft)
                                                     | Qt::AlignVCenter));
        if (role == Qt::BackgroundRole && column == kAddressColumn)
            return QGuiApplication::palette().button();
        if (role != Qt::DisplayRole)
            return {};

        const int address = index.row() * kBytesPerRow;
        if (column == kAddressColumn)
            return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper();
        if (column == kSpacerColumn)
            return QString();
        if (column == kAsciiColumn) {
            // One visible glyph per byte, so that each character stands under
            // its byte: a control code or the soft hyphen would draw as
            // nothing or break the line, so it shows as '.', as does an entry
            // too short to be a byte; every other value is its Latin-1
            // character.
            QString text;
            text.reserve(kBytesPerRow);
            for (int l = 0; l < kBytesPerRow; ++l) {
                const int v = Hex_To_Byte(entry(address + l));
                text += v < 0 || hasNoGlyph(v) ? QChar(u'.') : QChar(static_cast<char16_t>(v));
            }
            return text;
        }
        return upper(entry(address + column - 1));
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        if (role != Qt::DisplayRole)
            return {};
        if (section == kAddressColumn)
            return QStringLiteral(" ADDR");
        if (section == kAsciiColumn)
            return QStringLiteral("   ASCII CODE");
        if (section == kSpacerColumn)
            return QString();
        return QStringLiteral("0") + QString::number(section - 1, 16).toUpper();
    }

private:
    const ByteText& entry(int i) const { return entries_[static_cast<std::size_t>(i)]; }

    std::vector<ByteText> entries_;
};

frmView_Code::frmView_Code(const CodeImage& image, const DeviceState& device, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), image_(image), device_(device)
{
    setObjectName(QStringLiteral("frmView_Code"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Code Buffer"));

    model_ = new CodeGridModel(this);

    MSFlexGrid1 = new QTableView(this);
    MSFlexGrid1->setObjectName(QStringLiteral("MSFlexGrid1"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    MSFlexGrid1->setFont(fixed);
    MSFlexGrid1->horizontalHeader()->setFont(fixed);
    MSFlexGrid1->setModel(model_);
    MSFlexGrid1->verticalHeader()->hide();
    MSFlexGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MSFlexGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 4);
    MSFlexGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The spacer column is narrower than a header section may be by default.
    MSFlexGrid1->horizontalHeader()->setMinimumSectionSize(1);
    MSFlexGrid1->horizontalHeader()->setHighlightSections(false);
    MSFlexGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MSFlexGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    MSFlexGrid1->setWordWrap(false);
    MSFlexGrid1->setTextElideMode(Qt::ElideNone);

    Fill_Code_Grid();
    int gridWidth = 0;
    for (int c = 0; c < kColumns; ++c)
        gridWidth += MSFlexGrid1->columnWidth(c);
    // Wide enough that the dump never needs a horizontal scroll bar.
    MSFlexGrid1->setMinimumWidth(gridWidth + MSFlexGrid1->verticalScrollBar()->sizeHint().width()
                                 + 2 * MSFlexGrid1->frameWidth());
    MSFlexGrid1->setMinimumHeight(twips(5400, this));

    cmdRefresh = new QPushButton(QStringLiteral("REFRESH"), this);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    cmdClose = new QPushButton(QStringLiteral("CLOSE"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    for (QPushButton* b : {cmdRefresh, cmdClose})
        b->setMinimumSize(twips(1215, this), twips(375, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdRefresh);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MSFlexGrid1, 1);
    layout->addLayout(buttons);

    connect(cmdRefresh, &QPushButton::clicked, this, &frmView_Code::cmdRefresh_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmView_Code::cmdClose_Click);
    // Escape closes the viewer, as it closes the About box and the help
    // window, wherever the focus is inside it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &frmView_Code::cmdClose_Click);

    adjustSize();
    if (mainWindow) {
        winId();  // a native window first, so that its frame counts
        placeBeside(this, mainWindow);
    }
}

frmView_Code::~frmView_Code() = default;

void frmView_Code::Fill_Code_Grid()
{
    model_->takeSnapshot(image_, device_.Last_Block);
    // A model reset gives every section its default size back.
    for (int c = 0; c < kColumns; ++c) {
        const int t = c == kAddressColumn ? kAddressWidth
                      : c == kSpacerColumn ? kSpacerWidth
                      : c == kAsciiColumn  ? kAsciiWidth
                                           : kHexWidth;
        MSFlexGrid1->setColumnWidth(c, twips(t, this));
    }
    const QModelIndex first = model_->index(0, 1);
    if (first.isValid())
        MSFlexGrid1->setCurrentIndex(first);
}

void frmView_Code::cmdRefresh_Click() { Fill_Code_Grid(); }

void frmView_Code::cmdClose_Click() { close(); }

}  // namespace zendrik
