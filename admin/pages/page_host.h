// What a page of the console's sheet needs of the window around it.
#pragma once

#include <string>

#include "admin/model/admin_model.h"

namespace veltrane::admin {

class PageHost {
  public:
    virtual ~PageHost() = default;
    // Start-up has activated every page once.
    virtual bool Initialised() const = 0;
    virtual void SetFrameTitle(const std::string& title) = 0;
    virtual AdminModel& Model() = 0;
    // Page 0's working-directory text.
    virtual std::string WorkingDirectoryText() const = 0;
};

}  // namespace veltrane::admin
