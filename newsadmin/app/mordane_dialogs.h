// Mordane's dialogs: connection parameters, the add dialogs, the removal
// options, Users, Groups, Access Control, Moderators, Server Properties and
// the About box. Each fills its controls from the values handed in and takes
// the results back on OK; what they decide is in newsadmin/news_dialogs.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "newsadmin/news_dialogs.h"
#include "newsadmin/news_records.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"

namespace veltrane::newsadmin {

// The row of a list that has the focus and is selected, as the clicks act on.
std::optional<std::size_t> FocusedSelectedRow(const ui::ListView* list);

class CConnectionParametersDlg : public ui::Dialog {
  public:
    CConnectionParametersDlg(std::string server, std::string password);
    bool OnInitDialog() override;
    void OnOK() override;
    std::string server;
    std::string password;
};

// The four add dialogs (133, 138, 139, 141): a name or address and "Create another".
class CAddNameDlg : public ui::Dialog {
  public:
    CAddNameDlg(int dialogId, int editId, int limit);
    bool OnInitDialog() override;
    void OnOK() override;
    std::string name;
    bool createAnother = false;

  private:
    int editId_;
    int limit_;
};

// Shows the add dialog of dialogId; the add loops' AskName.
AskName AskNameWith(ui::Window* owner, int dialogId);

// The removal options (142, 143): one check box per option.
class CRemoveOptionsDlg : public ui::Dialog {
  public:
    CRemoveOptionsDlg(int dialogId, std::vector<std::pair<int, bool*>> boxes);
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    std::vector<std::pair<int, bool*>> boxes_;
};

// Users (136) and Groups (137): a sorted list of rows, each with a sorted
// chain list, a drop-down list to add to the chain from, and the add loop.
class CChainListDlg : public ui::Dialog {
  public:
    struct Ids {
        int rows, addRow, removeRow, chain, addChain, removeChain, combo, addDialog;
        const char* rowsHeading;
        const char* chainHeading;
        std::vector<int> chainControls;  // enabled while a row is chosen
    };
    CChainListDlg(int dialogId, Ids ids, ChainListModel model);
    bool OnInitDialog() override;
    // OK refuses rows the server's commands cannot carry: the dialog stays
    // open with every edit, the row and the field in error selected.
    void OnOK() override;
    const ChainListModel& Model() const { return model_; }

  protected:
    virtual std::optional<ChainRefusal> CheckRows() const = 0;
    // Where a refused password is typed (none in the Groups dialog).
    virtual int PasswordEdit() const { return 0; }
    // A row chosen (or none): the chain controls follow.
    virtual void ShowRow(std::optional<std::size_t> row);
    std::optional<std::size_t> ShownRow() const;
    ui::ListView* Rows() const { return GetDlgItemAs<ui::ListView>(ids_.rows); }

    ChainListModel model_;

  private:
    void FillRows(const std::vector<std::string>& keepSelected);
    void FillChain();
    Ids ids_;
    std::string shown_;  // the name of the row whose chain is shown
};

class CNewsUsersDlg : public CChainListDlg {
  public:
    CNewsUsersDlg(const std::vector<std::string>& accessGroups,
                  const std::vector<NewsUserRecord>& users);
    bool OnInitDialog() override;
    void OnOK() override;

  protected:
    void ShowRow(std::optional<std::size_t> row) override;
    std::optional<ChainRefusal> CheckRows() const override;
    int PasswordEdit() const override;

  private:
    void TakePassword();
    std::vector<NewsUserRecord> before_;
};

class CGroupsDlg : public CChainListDlg {
  public:
    CGroupsDlg(const std::vector<std::string>& accessGroups,
               const std::vector<NewsUserRecord>& users);

  protected:
    std::optional<ChainRefusal> CheckRows() const override;

  private:
    std::vector<std::string> before_;
};

class CAccessControlDlg : public ui::Dialog {
  public:
    CAccessControlDlg(const std::vector<GroupAccessEntry>& access,
                      const std::vector<std::string>& accessGroups);
    bool OnInitDialog() override;
    const AccessControlModel& Model() const { return model_; }

  private:
    std::optional<std::size_t> FocusedSelected() const;
    void FillList();
    void ShowButtons();
    AccessControlModel model_;
};

class CModeratorsDlg : public ui::Dialog {
  public:
    explicit CModeratorsDlg(const ModeratorLists& lists);
    bool OnInitDialog() override;
    const ModeratorLists& Result() const { return model_.Result(); }

  private:
    void Fill(int listId, const std::vector<std::string>& list);
    ModeratorsModel model_;
};

class CServerPropertiesDlg : public ui::Dialog {
  public:
    CServerPropertiesDlg(std::string adminPassword, ServerParams params);
    bool OnInitDialog() override;
    void OnOK() override;
    std::string adminPassword;
    ServerParams params;

  private:
    void OnIntervalChange();
    void OnEnableAdministration();
    HousekeepingModel housekeeping_;
};

class CAboutDlg : public ui::Dialog {
  public:
    CAboutDlg();
};

}  // namespace veltrane::newsadmin
