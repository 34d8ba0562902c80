#include "app/ReductionRun.h"

#include "app/Form1.h"

ReductionRun::ReductionRun(Form1& form)
    : m_form(form)
{
}

void ReductionRun::PushButton2_Click()
{
}
