#include "platform/dx6/Dx6Presenter.h"

void SetDx6PresenterPacing(bool)
{
}

std::unique_ptr<Dx6Presenter> MakeGlPresenter(WindowHandle)
{
    return nullptr;
}
