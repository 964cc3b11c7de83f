/*
 * Builds a frameless about window from labels and links at fixed pixel positions on a light blue
 * background, cut by a mask to a thought-bubble outline. The constructor does not read the two
 * pictures; every show does: showEvent calls FormActivate, which empties both picture labels,
 * reads each file below startDir/Logos and scales it into its label. A BoxvisorError thrown there
 * goes to OnActivateError when set, else to a critical message box. A left press that reaches the
 * window closes it.
 */
#include "extras/ui/about_window.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QUrl>

#include "common/error.h"
#include "extras/ui/fly_text.h"
#include "widgets/link_label.h"

namespace {

// The fixed window size; bubbleOutline's main ellipse spans the full width but only 420 of the
// height, leaving the rest for the two small bubbles.
constexpr int kWidth = 486;
constexpr int kHeight = 466;

// Addresses of the pages the about window links to.
const char *const kMailTimerPage = "https://boxvisor.example.org/mail2boxtimer.html";
const char *const kAuthorMail = "mailto:talvik@example.org?subject=Boxvisor";
const char *const kMorvelHome = "https://morvel.example.net/";
const char *const kMorvelBoard = "https://morvel.example.net/board/";
const char *const kTvGenialHome = "https://tvgenial.example.com/";

// Centred plain text, or with empty text a picture holder; a pixelSize of 0 or less keeps the
// inherited font size.
QLabel *addText(QWidget *parent, const QString &text, const QRect &geometry, bool bold, int pixelSize = 0)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(bold);
    if (pixelSize > 0)
        f.setPixelSize(pixelSize);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(geometry);
    // Plain texts and pictures belong to the background: a click on them closes the window.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

LinkLabel *addLink(QWidget *parent, const QString &text, const char *url, const QString &hint,
                   const QRect &geometry)
{
    auto *link = new LinkLabel(text, QUrl(QString::fromLatin1(url)), parent);
    link->setToolTip(hint);
    link->setAlignment(Qt::AlignCenter);
    link->setGeometry(geometry);
    return link;
}

// Reads a picture like the platform's file functions: a missing or unreadable file is a
// FileError naming the file and the system's reason.
QPixmap loadPicture(const QString &path)
{
    // Opening and reading are kept apart from decoding so that a missing file and a file that is
    // not a picture give different messages; the first carries QFile's error text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file \"") + path + QStringLiteral("\". ") +
                        file.errorString());
    QPixmap picture;
    if (!picture.loadFromData(file.readAll()))
        throw FileError(QStringLiteral("Cannot read picture file \"") + path +
                        QStringLiteral("\". The file is not a picture this program can show."));
    return picture;
}

void showScaled(QLabel *label, const QPixmap &picture)
{
    // The picture is fitted into the label's current size, set in the constructor: a 240x120
    // picture fills the 120x60 label, while in the 140x40 label it becomes 80x40.
    label->setPixmap(picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

TFrmAbout::TFrmAbout(const QString &startDir, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_startDir(startDir)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setFixedSize(kWidth, kHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xBB, 0xBB, 0xFF));
    setPalette(pal);
    setAutoFillBackground(true);
    // The mask clips both drawing and mouse input to the bubble.
    setMask(bubbleOutline());

    addText(this, QStringLiteral("Boxvisor Beta V2.22"), QRect(143, 26, 200, 20), true);
    addText(this, QStringLiteral("Build 28.09.2003"), QRect(143, 46, 200, 20), true);
    lblNew = new FlyText(QStringLiteral("++ NEW +++ NEW +++ NEW ++"), this);
    lblNew->setGeometry(68, 68, 350, 52);

    const QString here = QStringLiteral("hier ...");
    lnkOnlineTimer =
        addLink(this, QStringLiteral("+ mit OnlineTimer  +"), kMailTimerPage, here, QRect(123, 122, 240, 18));
    lnkSms =
        addLink(this, QStringLiteral("+ und SMS Funktion +"), kMailTimerPage, here, QRect(123, 140, 240, 18));
    lnkAuthor = addLink(this, QStringLiteral("talvik"), kAuthorMail, QStringLiteral("ich ..."),
                        QRect(193, 160, 100, 18));
    QPalette red = lnkAuthor->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lnkAuthor->setPalette(red);

    lnkMorvel =
        addLink(this, QStringLiteral("Home of Morvel ..."), kMorvelHome,
                QStringLiteral("hier gibts Updates und immer die neuseten Setting für die Dreambox ..."),
                QRect(60, 182, 200, 18));
    lnkBoard = addLink(this, QStringLiteral("zum Board"), kMorvelBoard,
                       QStringLiteral("bei Fragen und Probleme "), QRect(276, 182, 150, 18));
    Image1 = addText(this, QString(), QRect(183, 204, 120, 60), false);

    lnkTvGenial = addLink(this, QStringLiteral("+ Schnittstelle zu TVGenial 3.02 +"), kTvGenialHome,
                          QStringLiteral("hier gibts das TVgenial Proggi ..."), QRect(93, 270, 300, 18));
    Image2 = addText(this, QString(), QRect(173, 292, 140, 40), false);
    // Each part gets an object name matching its member, so findChild can find it.
    for (auto [part, name] : {std::pair<QWidget *, const char *>{Image1, "Image1"}, {Image2, "Image2"}, {lblNew, "lblNew"},
                              {lnkOnlineTimer, "lnkOnlineTimer"}, {lnkSms, "lnkSms"}, {lnkAuthor, "lnkAuthor"},
                              {lnkMorvel, "lnkMorvel"}, {lnkBoard, "lnkBoard"}, {lnkTvGenial, "lnkTvGenial"}})
        part->setObjectName(QLatin1String(name));
    addText(this, QStringLiteral("TVgenial ist ein Produkt der"), QRect(123, 334, 240, 14), false, 10);
    addText(this, QStringLiteral("Beispiel Medien GmbH"), QRect(123, 348, 240, 14), false, 10);

    // Centred on the screen the window opens on.
    if (const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFrmAbout::~TFrmAbout() = default;

QRegion TFrmAbout::bubbleOutline()
{
    // The small bubble starting at y 404 overlaps the main ellipse's bottom edge at 420; the
    // smallest ends at y 464, inside the window's height of 466.
    return QRegion(0, 0, kWidth, 420, QRegion::Ellipse) + QRegion(70, 404, 40, 32, QRegion::Ellipse) +
           QRegion(38, 442, 24, 22, QRegion::Ellipse);
}

void TFrmAbout::FormActivate()
{
    // Clearing first means a failed read leaves no earlier picture behind: if the first file
    // fails, neither label shows a picture and the second is not tried.
    Image1->clear();
    Image2->clear();
    showScaled(Image1, loadPicture(m_startDir + QStringLiteral("/Logos/Morvel.jpg")));
    showScaled(Image2, loadPicture(m_startDir + QStringLiteral("/Logos/tvgenial_logo_bw.jpg")));
}

void TFrmAbout::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    try {
        // Every show event, spontaneous ones included, runs FormActivate, so the pictures are
        // reread each time.
        FormActivate();
    } catch (const BoxvisorError &e) {
        if (OnActivateError)
            OnActivateError(e.message());
        else
            QMessageBox::critical(this, QGuiApplication::applicationDisplayName(), e.message());
    }
}

void TFrmAbout::mousePressEvent(QMouseEvent *event)
{
    // Only a left press closes the window; presses with other buttons go to QDialog's handling.
    if (event->button() == Qt::LeftButton)
        close();
    else
        QDialog::mousePressEvent(event);
}
