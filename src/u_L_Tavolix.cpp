#include "u_L_Tavolix.h"

#include "app/Application.h"
#include "app/LongWork.h"
#include "core/DateTimeText.h"
#include "core/Exceptions.h"
#include "core/FileNames.h"
#include "core/StringList.h"
#include "core/Text.h"
#include "u_dm.h"

#include <QApplication>
#include <QCompleter>
#include <QIcon>
#include <QLineEdit>

#include <limits>

TL_Tavolix* L_Tavolix = nullptr;

namespace {

constexpr const char* kCaption = "Tavolix V1.0";
constexpr int kLeft = 279, kTop = 122, kClientWidth = 860, kClientHeight = 599;
constexpr const char* kFontFamily = "Tahoma";
constexpr int kFontPixels = 13;

constexpr int kComboBoxVisibleItems = 8;
constexpr int kStatusPanel0Width = 150, kStatusPanel1Width = 50;
constexpr const char* kIndicatorPicture = ":/Image1.png";
constexpr int kIndicatorSize = 48;

} // namespace

TL_Tavolix::TL_Tavolix(vcl::TComponent* owner) : vcl::TForm(owner) {
    if (!dm)
        throw vcl::EComponentError("The data module dm must be created before the window");

    setWindowTitle(QString::fromUtf8(kCaption));
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixels);
    setFont(font);

    // Made on the form, so they take its font and go with it whatever happens; the table below
    // gives each its place.
    mSQL = new vcl::TMemo(this);
    Panel1 = new QFrame(this);
    Button1 = new vcl::TButton(this);
    ComboBox1 = new QComboBox(this);
    // Editable before the tab order is set, so that its edit field is chained with it and
    // Shift+Tab from the editor goes round to the grid, not to the list.
    ComboBox1->setEditable(true);
    Label1 = new QLabel(this);
    CheckBox1 = new QCheckBox(this);
    Image1 = new QLabel(this);
    cxSplitter1 = new vcl::TcxSplitter(this);
    DBGrid1 = new vcl::TDBGrid(this);
    StatusBar1 = new vcl::TStatusBar(this, {kStatusPanel0Width, kStatusPanel1Width});

    using enum vcl::TAlign;
    QWidget* const window = ClientArea();
    // clang-format off
    // A control with a caption is called by it; the others by a short name in the program's words.
    LayOut({
    //   control      name           parent  left  top  width  height  align     tab  caption      accessible name    description
        {mSQL,        "mSQL",        window,    0, 103,   860,    226, alTop,      1, nullptr,     "SQL cümlesi",     nullptr},
        {Panel1,      "Panel1",      window,    0,   0,   860,    103, alTop,      0, nullptr,     nullptr,           nullptr},
        {Button1,     "Button1",     Panel1,    8,  67,    75,     25, alNone,     2, "Çalıştır",  nullptr,           "SQL cümlesini sunucuya gönderir"},
        {ComboBox1,   "ComboBox1",   Panel1,    8,  32,   257,     24, alNone,     3, nullptr,     "DataBase ",       "Bağlantı listenin ilk satırındaki veritabanına kurulur"},
        {Label1,      "Label1",      Panel1,    8,   8,    57,     16, alNone,     0, "DataBase ", nullptr,           nullptr},
        {CheckBox1,   "CheckBox1",   Panel1,   96,  72,    97,     17, alNone,     4, "ExeCute",   nullptr,           "İşaretliyse cümle çalıştırılır ve commit edilir"},
        {Image1,      "Image1",      Panel1,  265,  18,    56,     49, alNone,     0, nullptr,     "Database bağlı",  nullptr},
        {cxSplitter1, "cxSplitter1", window,    0, 329,   860,      8, alTop,      0, nullptr,     "Ayırıcı",         nullptr},
        {DBGrid1,     "DBGrid1",     window,    0, 337,   860,    239, alClient,   5, nullptr,     "Sonuç",           "Ctrl+Tab ile tablodan çıkılır"},
        {StatusBar1,  "StatusBar1",  window,    0, 576,   860,     23, alBottom,   0, nullptr,     nullptr,           nullptr},
    });
    // clang-format on

    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    Label1->setBuddy(ComboBox1);
    Label1->adjustSize(); // sizes itself to its text

    ComboBox1->setMaxVisibleItems(kComboBoxVisibleItems);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    ComboBox1->completer()->setCompletionMode(QCompleter::InlineCompletion);

    // At the screen's pixel ratio, from the picture drawn for it (Image1@2x.png at 200 %), so a
    // scaled screen shows it sharp at its own 48 by 48 size.
    const QIcon indicator(QString::fromLatin1(kIndicatorPicture));
    Image1->setPixmap(
        indicator.pixmap(QSize(kIndicatorSize, kIndicatorSize), Image1->devicePixelRatioF()));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setScaledContents(false);
    Image1->setVisible(false);

    connect(Button1, &QPushButton::clicked, this,
            [this] { vcl::Handled([this] { Button1Click(); }); });

    CheckBox1->setTristate(false);
    CheckBox1->setChecked(false);

    mSQL->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mSQL->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mSQL->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mSQL->setTabChangesFocus(true);
    mSQL->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    mSQL->setFocus();

    cxSplitter1->SetResizeControl(mSQL);
    cxSplitter1->setFocusPolicy(Qt::NoFocus);

    DBGrid1->SetDataSource(&dm->DataSource1);

    // Read with its text by a screen reader's status-bar command.
    StatusBar1->Panel(0)->setAccessibleName(QString::fromUtf8("Başlangıç zamanı"));
    StatusBar1->Panel(1)->setAccessibleName(QString::fromUtf8("Durum"));

    // While a statement runs or rows come: nothing that starts more work, and Esc stops it.
    new vcl::TLongWork(this, dm->Worker(), {Button1, ComboBox1, CheckBox1}, mSQL,
                       StatusBar1->Panel(1),
                       QString::fromUtf8("SQL cümlesi çalışıyor; durdurmak için Esc'ye basın."));

    // The status bar keeps the system's font, not the window's.
    QFont systemFont = QApplication::font(StatusBar1);
    systemFont.setResolveMask(QFont::AllPropertiesResolved);
    StatusBar1->setFont(systemFont);

    move(kLeft, kTop);
    resize(kClientWidth, kClientHeight);

    OnCreate = [this] { FormCreate(); };
}

void TL_Tavolix::FormCreate() {
    // Next to the executable, never the working directory.
    const std::vector<std::string> databases = vcl::LoadLinesFromFile(
        vcl::FileBesideExecutable(vcl::Application->ExeName(), "database.txt"));

    QStringList items;
    items.reserve(static_cast<qsizetype>(databases.size()));
    // The file's bytes have no declared code page: UTF-8 where they are valid, else Windows-1254.
    for (const std::string& entry : databases)
        items.append(QString::fromUtf8(vcl::UnconvertedToUtf8(entry)));
    ComboBox1->clear();
    ComboBox1->addItems(items);
    // The entry's own bytes go to the connection, not what the widget made of them.
    const std::string first = databases.empty() ? std::string() : databases.front();
    ComboBox1->setEditText(QString::fromUtf8(vcl::UnconvertedToUtf8(first)));

    // Made on the connection's worker; the window shows once it has been made or has failed, so
    // that the failure's box stands alone.
    HoldShow();
    dm->Connect(first, [this](std::exception_ptr failure) {
        if (failure)
            vcl::Application->MessageBox("Database bağlantısını kontrol ediniz!", "", vcl::MB_OK);
        else
            Image1->setVisible(true);
        StatusBar1->Panel(0)->setText(
            QString::fromUtf8(vcl::DateTimeToStr(vcl::Now(), vcl::FormatSettings())));
        ReleaseShow();
    });
}

void TL_Tavolix::Button1Click() {
    // Runs on the connection's worker; refused while other work runs. A failure is shown when
    // the run has ended.
    dm->Run(mSQL->Text(), CheckBox1->isChecked(), [](std::exception_ptr failure) {
        if (failure)
            vcl::Handled([failure] { std::rethrow_exception(failure); });
    });
}
