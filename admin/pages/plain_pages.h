// The plain list pages with behaviour beyond the list table.
#pragma once

#include "admin/pages/grid_page.h"
#include "admin/pages/page_pictures.h"

namespace veltrane::admin {

inline constexpr int kIdcMoveUp = 1430;
inline constexpr int kIdcMoveDown = 1122;
inline constexpr int kIdcTestRule = 1275;

// Page 55: the rules apply in the grid's order, so "&Up" and "&Dn" move the
// selected rows and a header sort counts as a change.
class CPropPage_RecipientReplacement : public GridPage {
  public:
    using GridPage::GridPage;
    bool OnInitDialog() override;
    // Every selected row one place up (down); nothing when the first (last)
    // row is among them.
    void OnMoveUp();
    void OnMoveDown();

  private:
    void SwapWithNext(int row);
};

// Page 8: an alias is reached as name, "@" and a local domain, and the
// server takes no address longer than kLongestAddress characters: a name
// too long for the longest local domain is refused when typed and noted
// when read.
inline constexpr std::size_t kLongestAddress = 255;
class CPropPage_Aliasing : public GridPage {
  public:
    using GridPage::GridPage;
    bool OnInitDialog() override;

  protected:
    std::optional<std::string> PageNote(const std::vector<std::string>& cells) const override;
    EnterDataSetup MakeAddSetup() const override;

  private:
    // The refusal of an alias name too long for the longest local domain.
    std::optional<std::string> TooLong(const std::string& name) const;
};

}  // namespace veltrane::admin
