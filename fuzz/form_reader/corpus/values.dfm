object Form1: TForm1
  Caption = 'It''s a '#39'test'#39 +
    ' form'#13#10'of two lines'
  ClientWidth = $1B2
  ClientHeight = +292
  Color = -16777201
  Font.Charset = 186
  Font.Height = -13
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsItalic]
  Position = poScreenCenter
  Visible = False
  object btUpgrade: TButton
    Left = -10
    Top = 20
    Width = 75
    Height = 25
    Caption = #85#112'grade'
    Enabled = False
    TabOrder = 7
    OnClick = btUpgradeClick
    object lbInButton: TLabel
      Caption = 'inside'
      Transparent = True
    end
  end
  object leIP: TLabeledEdit
    Left = 72
    Top = 184
    EditLabel.Caption = 'IP Address :'
    LabelPosition = lpAbove
    LabelSpacing = 3
    MaxLength = 15
    PasswordChar = '*'
    Text = '192.168.1.225'
  end
  object mm1: TMemo
    Align = alClient
    Lines = 'ignored'
    WordWrap = False
  end
  object Image1: TImage
    Picture = 'progress.bmp'
  end
  object tftp1: TIdTrivialFTP
    Host = '192.168.1.225'
    OnWork = tftp1Work
  end
end
