object Sample: TSampleForm
  Caption = 'Sample'
  OnCreate = SampleCreate
  object lbTitle: TLabel
    Left = 4
    Caption = 'Title'
  end
end
