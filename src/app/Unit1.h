#pragma once
// The tool's one window: the list of the product's databases, START and the progress bar,
// and the update that START runs.

#include "app/login_settings.h"
#include "db/ib.h"

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace Ui {
class TfrmMain;
}

namespace molk {

class TComboBox;
class TProgressBar;
class TSession;

class TfrmMain : public QWidget {
    Q_OBJECT
public:
    // Builds the window from its form; creating the database components loads the client
    // library, so a missing library raises here and no window exists.
    explicit TfrmMain(LoginSettings login, TSession& session, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Event handlers.
    void FormShow(QObject* sender);
    void bbStartClick(QObject* sender);

    // Fills cmbAlias with the aliases of the product's databases.
    void LoadAliases();
    // The update's three steps; each commits its own transaction and returns true, or rolls
    // back, shows the database layer's message and returns false.
    bool ExecuteNdsStatements();
    bool AlterStructures();
    bool FixCertificateParams();

    // The components, by the names the form gives them.
    QPushButton* bbStart;
    QLabel* Label1;
    QLabel* Label2;
    std::unique_ptr<TIBQuery> IBQry;
    std::unique_ptr<TIBDatabase> IBDB;
    std::unique_ptr<TIBTransaction> IBTrans;
    std::unique_ptr<TIBDatabaseInfo> IBDBInfo;
    TProgressBar* ProgressBar;
    std::unique_ptr<TIBQuery> IBQryUpdate;
    QLabel* Label3;
    TComboBox* cmbAlias;
    QLabel* Label4;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Runs a step's work in the transaction its first statement starts: commits, or, on any
    // exception, rolls back and shows its message.
    template <typename Work> bool runStep(Work work);
    void applyLogin();
    // Whether the server's list of attached users shows this login every attachment.
    bool loginSeesEveryAttachment();
    bool updateColumnsMissing();

    std::unique_ptr<Ui::TfrmMain> ui_;
    LoginSettings login_;
    TSession& session_;
};

// The tool's texts, as the user reads them.
namespace texts {
inline const QString kLineBreak = QStringLiteral("\n\r");
}

} // namespace molk
