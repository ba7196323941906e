#include "app/Unit1.h"

#include "alias/session.h"
#include "app/certificate_text.h"
#include "app/nds_statements.h"
#include "base/diagnostics.h"
#include "base/text_codec.h"
#include "ui_Unit1.h"
#include "widgets/application.h"
#include "widgets/controls.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <utility>
#include <vector>

namespace molk {

namespace {

const char* const kVersionTag = "molk83";
// The button face of the desktop the form was made on.
const QColor kLightButtonFace(240, 240, 240);

// The database path is the alias's first parameter line from its 13th character on
// ("SERVER NAME=" is 12 characters), to its end: a path cut short may name another database.
std::string pathFromFirstLine(const std::string& line) {
    if (line.size() <= 12)
        return {};
    return line.substr(12);
}

QString stepFailed(const char* what) {
    return QString::fromUtf8(what) + texts::kLineBreak +
           QStringLiteral("Skontaktuj się z dostawcą oprogramowania");
}

// The box only sums up a refusal; the reason goes to stderr for whoever sets the machine up.
// Called inside a catch block. The texts come from the client library and the server, which never
// repeat the password.
void tellWhy(const std::string& what) {
    try {
        throw;
    } catch (const std::exception& e) {
        writeDiagnostic(what + ": " + e.what());
    } catch (...) {
        writeDiagnostic(what + ": an unknown exception");
    }
}

bool lostConnection(const Exception& e) {
    const auto* database = dynamic_cast<const EIBError*>(&e);
    return database != nullptr && database->ConnectionLost();
}

// The form is laid out for Tahoma. Where the machine lacks it, DejaVu Sans Condensed comes
// closest in width, so the texts still wrap where the layout expects; any sans face after that.
QFont formFont(int pixelHeight, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace

TfrmMain::TfrmMain(LoginSettings login, TSession& session, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::TfrmMain>()), login_(std::move(login)), session_(session) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("frmMain"));
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    Label3 = ui_->Label3;
    Label4 = ui_->Label4;
    bbStart = ui_->bbStart;
    ProgressBar = ui_->ProgressBar;
    cmbAlias = ui_->cmbAlias;

    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setFont(formFont(11, false));
    for (QLabel* label : {Label1, Label2, Label4})
        label->setFont(formFont(12, false));
    Label3->setFont(formFont(12, true));
    bbStart->setFont(formFont(12, true));
    // Each colour the form fixes comes with a fixed partner, so that a dark desktop cannot put
    // its light text on the pale yellow or its dark face behind the navy.
    QPalette navy = bbStart->palette();
    navy.setColor(QPalette::ButtonText, QColor(0, 0, 128));
    navy.setColor(QPalette::Button, kLightButtonFace);
    bbStart->setPalette(navy);
    QPalette paleYellow = cmbAlias->palette();
    for (const QPalette::ColorRole ground : {QPalette::Base, QPalette::Button})
        paleYellow.setColor(ground, QColor(255, 255, 215));
    for (const QPalette::ColorRole text : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
        paleYellow.setColor(text, Qt::black);
    // The dropped-down list takes the box's palette.
    cmbAlias->setPalette(paleYellow);
    // The instructions fit their height to their wrapped text, keeping their width.
    for (QLabel* label : {Label1, Label2, Label4})
        label->resize(label->width(), label->heightForWidth(label->width()));
    ProgressBar->SetStep(1);
    bbStart->setFocus();
    // The frame is not known before the window is shown, so the client area is centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->geometry()));

    // Creating the first database component loads the client library.
    IBQry = std::make_unique<TIBQuery>();
    IBDB = std::make_unique<TIBDatabase>();
    IBDB->SetSQLDialect(1);
    IBDB->Params().SetValue("user_name", "vemt");
    IBTrans = std::make_unique<TIBTransaction>();
    IBDBInfo = std::make_unique<TIBDatabaseInfo>();
    IBQryUpdate = std::make_unique<TIBQuery>();
    IBQry->SetDatabase(IBDB.get());
    IBQry->SetTransaction(IBTrans.get());
    IBTrans->SetDefaultDatabase(IBDB.get());
    IBDBInfo->SetDatabase(IBDB.get());
    IBQryUpdate->SetDatabase(IBDB.get());
    IBQryUpdate->SetTransaction(IBTrans.get());

    ignoreHeldKeys();
    connect(bbStart, &QPushButton::clicked, this, [this] { runHandler([this] { bbStartClick(bbStart); }); });
}

TfrmMain::~TfrmMain() {
    // An active transaction is committed (one whose rollback failed is rolled back, or its
    // attachment dropped) and an open connection closed; a failure has nobody left to tell.
    IBQryUpdate.reset();
    IBQry.reset();
    IBTrans.reset();
    IBDB.reset();
}

void TfrmMain::showEvent(QShowEvent* event) {
    if (!event->spontaneous())
        runHandler([this] { FormShow(this); });
    QWidget::showEvent(event);
}

void TfrmMain::FormShow(QObject*) {
    LoadAliases();
}

void TfrmMain::applyLogin() {
    IBDB->Params().SetValue("user_name", login_.userName.toStdString());
    IBDB->Params().SetValue("password", login_.password.toStdString());
    IBDB->SetLoginPrompt(false);
}

void TfrmMain::LoadAliases() {
    applyLogin();
    const std::string userName = login_.userName.toStdString();
    // The list takes the aliases in one go, also those found before a failure stops the filling.
    std::vector<ComboEntry> passing;
    const auto addPassing = [&] { cmbAlias->addSorted(std::exchange(passing, {})); };
    try {
        TStringList names;
        session_.GetAliasNames(names);
        TStringList params;
        for (int i = 0; i < names.Count(); ++i) {
            const std::string& name = names[i];
            params.Clear();
            session_.GetAliasParams(name, params);
            const std::string driver = session_.GetAliasDriverName(name);
            if (driver.find("INTRBASE") == std::string::npos)
                continue;
            // The second line carries the alias's login; an empty user name matches nothing.
            const std::string& loginLine = params[1];
            if (!userName.empty() && loginLine.find(userName) != std::string::npos)
                // Shown decoded; looked up later by the bytes it was read with.
                passing.push_back(
                    {QString::fromStdString(textToUtf8(name)), QByteArray::fromStdString(name)});
        }
    } catch (...) {
        addPassing();
        throw;
    }
    addPassing();
}

bool TfrmMain::loginSeesEveryAttachment() {
    // The server lists every attachment only to the database's owner, SYSDBA and the role
    // RDB$ADMIN; to any other login it shows its own alone, whoever else is attached. Nothing
    // else it tells such a login reveals an idle attachment of another user. The question
    // runs in a transaction of its own, so the run's checks still begin theirs.
    TIBTransaction trans;
    trans.SetDefaultDatabase(IBDB.get());
    TIBQuery query;
    query.SetDatabase(IBDB.get());
    query.SetTransaction(&trans);
    // The owner is read from the system tables: the monitoring tables fail outright on a
    // database whose path is longer than 255 characters.
    query.SetSQL("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'RDB$DATABASE' AND "
                 "(CURRENT_USER = 'SYSDBA' OR CURRENT_ROLE = 'RDB$ADMIN' OR CURRENT_USER = RDB$OWNER_NAME)");
    query.Open();
    const bool seesAll = query.Fields(0).AsInteger() > 0;
    query.Close();
    trans.Commit();
    return seesAll;
}

bool TfrmMain::updateColumnsMissing() {
    IBQry->SetSQL("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE "
                  "(RDB$RELATION_NAME = 'PMKLMZIM' AND RDB$FIELD_NAME = 'DOZWCZAS') OR "
                  "(RDB$RELATION_NAME = 'PMIKRZP' AND RDB$FIELD_NAME = 'V10')");
    IBQry->Open();
    const bool missing = IBQry->Fields(0).AsInteger() < 2;
    IBQry->Close();
    return missing;
}

void TfrmMain::bbStartClick(QObject*) {
    ProgressBar->SetPosition(0);
    if (cmbAlias->ItemIndex() == -1) {
        ShowMessage(QStringLiteral("Wybierz bazę danych."));
        return;
    }
    const std::string alias = cmbAlias->itemKey(cmbAlias->ItemIndex()).toStdString();

    std::string path;
    {
        TStringList params;
        session_.GetAliasParams(alias, params);
        path = pathFromFirstLine(params[0]);
    }

    IBDB->Close();
    applyLogin();
    IBDB->SetSQLDialect(1);
    try {
        IBDB->SetDatabaseName(path);
        IBDB->Open();
    } catch (...) {
        tellWhy("cannot connect to \"" + path + "\"");
        ShowMessage(QStringLiteral("Brak połączenia z bazą danych"));
        return;
    }

    const int attachments = IBDBInfo->UserNames().Count();
    if (attachments > 1) {
        ShowMessage(QStringLiteral("Brak możliwości modyfikacji bazy danych") + texts::kLineBreak +
                    QStringLiteral("Do bazy podłączonych jest ") + QString::number(attachments - 1) +
                    QStringLiteral(" użytkownik(ów) !!!"));
        IBDB->Close();
        return;
    }
    if (!loginSeesEveryAttachment()) {
        ShowMessage(QStringLiteral("Brak możliwości modyfikacji bazy danych") + texts::kLineBreak +
                    QStringLiteral("Sprawdzenie innych połączeń z bazą wymaga loginu jej właściciela lub "
                                   "administratora."));
        IBDB->Close();
        return;
    }

    IBQry->SetSQL("SELECT Wersja, Blokada FROM ADOSTEP");
    bool versionMatches = false;
    try {
        IBQry->Open();
        versionMatches = IBQry->FieldByName("Wersja").AsString() == kVersionTag;
    } catch (...) {
        tellWhy("the version check of \"" + path + "\" failed");
        IBQry->Close();
        ShowMessage(QStringLiteral("Niewłaściwa baza danych"));
        return;
    }
    if (!versionMatches) {
        IBQry->Close();
        ShowMessage(QStringLiteral("Nieodpowiednia wersja bazy danych"));
        return;
    }

    IBQry->SetSQL("SELECT * FROM DNDSCHEM WHERE Id > 1808 and Id < 8000 ");
    IBQry->Open();
    const bool statementsApplied = !IBQry->Eof();
    IBQry->Close();
    // The statement table's rows are there. If a later step failed after they were
    // committed, the columns are missing: finish the update instead of calling it done.
    if (statementsApplied && !updateColumnsMissing()) {
        ShowMessage(QStringLiteral("Baza nie wymaga modyfikacji.") + texts::kLineBreak);
        IBDB->Close();
        ProgressBar->SetPosition(0);
        return;
    }

    if (!statementsApplied && !ExecuteNdsStatements()) {
        ShowMessage(stepFailed("Modyfikacja bazy danych w części NDS NIE powiodła się."));
        IBDB->Close();
        return;
    }
    if (!AlterStructures()) {
        ShowMessage(stepFailed("Modyfikacja bazy danych NIE powiodła się."));
        IBDB->Close();
        return;
    }
    if (!FixCertificateParams()) {
        ShowMessage(stepFailed("Modyfikacja bazy danych w części certyfikatów NIE powiodła się."));
        IBDB->Close();
        return;
    }
    ShowMessage(QStringLiteral("Modyfikacja bazy danych zakończyła się sukcesem."));
    IBDB->Close();
    ProgressBar->SetPosition(0);
}

template <typename Work> bool TfrmMain::runStep(Work work) {
    QString message;
    bool rollBack = false;
    try {
        work();
        IBTrans->Commit();
        return true;
    } catch (const Exception& e) {
        message = QString::fromUtf8(e.Message());
        // A commit that lost its attachment took the transaction with it.
        rollBack = IBTrans->InTransaction() || !lostConnection(e);
    } catch (const std::exception& e) {
        message = *e.what() != '\0' ? QString::fromUtf8(e.what()) : kUnknownException;
        // Such a failure may come before the step's first statement began its transaction.
        rollBack = IBTrans->InTransaction();
    } catch (...) {
        message = kUnknownException;
        rollBack = IBTrans->InTransaction();
    }
    // A failing rollback leaves the step from here, before any message; the transaction is
    // then doomed, so that nothing of the step is ever committed.
    if (rollBack)
        IBTrans->Rollback();
    ShowMessage(message);
    return false;
}

bool TfrmMain::ExecuteNdsStatements() {
    return runStep([this] {
        for (const std::string_view statement : NdsStatements) {
            IBQry->SetSQL(std::string(statement));
            IBQry->ExecSQL();
            ProgressBar->StepIt();
        }
    });
}

bool TfrmMain::AlterStructures() {
    return runStep([this] {
        IBQry->SetSQL("ALTER table PMKLMZIM add DozwCzas VARCHAR(16)");
        IBQry->ExecSQL();
        IBQry->SetSQL("ALTER table PMikrZP add v10 tFLOAT");
        IBQry->ExecSQL();
    });
}

bool TfrmMain::FixCertificateParams() {
    return runStep([this] {
        IBQry->SetSQL("SELECT Id, NrCertyf, ParamOchr FROM DNewOchrOs");
        IBQry->Open();
        while (!IBQry->Eof()) {
            std::string text = IBQry->Fields(2).AsString();
            if (replaceSeparatorsWithLineBreaks(text)) {
                const std::int32_t id = IBQry->Fields(0).AsInteger();
                // Only the integer key goes into the statement; the text travels as a parameter.
                IBQryUpdate->SetSQL(" UPDATE DNewOchrOs SET ParamOchr = :param WHERE Id = " +
                                    std::to_string(id));
                IBQryUpdate->ParamByName("param").SetAsString(std::move(text));
                IBQryUpdate->ExecSQL();
                ProgressBar->StepIt();
            }
            IBQry->Next();
        }
        IBQry->Close();
    });
}

} // namespace molk
