#pragma once

class Form1;

// "Start Reducing": copies every listed file into the output folder and optimises the copy.
class ReductionRun
{
public:
    explicit ReductionRun(Form1& form);
    void PushButton2_Click();

private:
    Form1& m_form;
};
