// The pages of message processing and scheduling that do more than the
// common form and list pages: the Details of Tollivar paths, AutoCC entries
// and auto-responders (one entry each), the Ravelin rules with the portals
// that offer them, the connection schedule's Add and the system messages'
// Edit.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "admin/pages/form_page.h"
#include "admin/pages/grid_page.h"

namespace veltrane::admin {

inline constexpr int kAutoCCPage = 54;
inline constexpr int kRavelinRulesPage = 58;
inline constexpr int kRavelinPortalsPage = 59;
inline constexpr int kSchedulePage = 60;
// The portal combos: local, remote and external SMTP mail.
inline constexpr std::array<int, 3> kPortalComboIds = {1289, 1287, 1288};
inline constexpr int kIdcRuleWizard = 1291;

// The lowest row whose first cell is selected, -1 for none.
int LowestSelectedRow(const CVersaGridCtrl& grid);

// Page 33: Details edits one path's options, only when a single cell is
// selected.
class CPropPage_Tollivar : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
};

// Page 54: Details edits the lowest selected entry's flags and addresses.
class CPropPage_AutoCC : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
    // The addresses of the entries that are mailing lists, as the grid
    // holds them now, first row first.
    std::vector<std::string> MailingLists() const;
};

// Page 53: Details edits the lowest selected responder; it offers the
// mailing lists of page 54 to subscribe to or from.
class CPropPage_AutoResponders : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
};

// Page 58: the page owns the rules' records from its first showing (the
// model keeps only the type-set names). A rule added here is offered at once
// by the portals of page 59.
class CPropPage_RavelinRules : public GridPage {
  public:
    using GridPage::GridPage;
    void OnDetails() override;
    // The rule names as the grid holds them, first row first.
    std::vector<std::string> RuleNames() const;
    // Removes the selected rules; a portal of page 59 that names one of them
    // names none from then on.
    void OnRemove() override;

  protected:
    int AddEntry(const Entered& entry) override;
};

// Page 59: each combo holds an empty item and every rule of page 58's grid,
// sorted; the choice is recorded as the rule's name. The combos are filled
// again each time the page is shown, so a removed rule goes; a portal that
// named it names none.
class CPropPage_RavelinPortals : public FormPage {
  public:
    CPropPage_RavelinPortals(AdminModel& model, FormPageHost host);
    // Page 58 offers a rule it has just added.
    void AddRuleName(const std::string& name);
    // Page 58 removed the rule: each portal that names it is recorded as
    // naming no rule, as if its empty item had been chosen.
    void RuleRemoved(const std::string& name);

    bool OnInitDialog() override;
    bool OnSetActive() override;

  private:
    void Fill(const std::array<std::string, 3>& chosen);
};

// What one confirmed scheduled-times dialog asks for (-1: not chosen).
struct ScheduledTimes {
    std::array<int, 7> days{};  // Monday first
    int rangeType = -1;         // 0 a range of times, 1 one time
    int hour = -1, minute = -1;  // minute: 5 x index
    int finishHour = -1, finishMinute = -1;
    int interval = -1;  // 30 x (index + 1) minutes
};

// The (day, "hh:mm") pairs it stands for, Monday first, each day's times
// in order; none when the start is not chosen or a range ends before it
// starts.
std::vector<std::pair<std::string, std::string>> ExpandScheduledTimes(const ScheduledTimes& times);

// Page 60: Add runs the scheduled-times dialog in a loop and adds each time
// that the day does not list yet.
class CPropPage_Schedule : public GridPage {
  public:
    using GridPage::GridPage;
    void OnAdd() override;
    // Appends the row unless the day already lists the time; returns the
    // new row or -1.
    int AddTime(const std::string& day, const std::string& time);
};

// Page 62: no Add or Remove; "&Edit" opens the one selected message.
class CPropPage_SystemMessages : public GridPage {
  public:
    using GridPage::GridPage;
    bool OnInitDialog() override;
    void OnEdit();
};

}  // namespace veltrane::admin
