object Form1: TForm1
  Left = 309
  Top = 148
  ClientWidth = 434
  ClientHeight = 292
  Caption = 'Tolvane HX300 Utility'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Icon = 'reflasher.ico'
  Position = poDesigned
  PixelsPerInch = 96
  TextHeight = 13
  OnActivate = FormActivate
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnShow = FormShow
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 434
    Height = 292
    Align = alClient
    Picture = 'background.jpg'
  end
  object Image2: TImage
    Left = 224
    Top = 160
    Width = 0
    Height = 120
    Picture = 'progress.bmp'
  end
  object lbVer: TLabel
    Left = 328
    Top = 272
    Color = 10840433
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = [fsBold]
    ParentColor = False
    ParentFont = False
  end
  object leIP: TLabeledEdit
    Left = 72
    Top = 184
    Width = 121
    Height = 21
    EditLabel.Caption = 'IP Address :'
    EditLabel.Color = 10840433
    EditLabel.Font.Charset = DEFAULT_CHARSET
    EditLabel.Font.Color = clWhite
    EditLabel.Font.Height = -11
    EditLabel.Font.Name = 'MS Sans Serif'
    EditLabel.Font.Style = []
    EditLabel.ParentColor = False
    EditLabel.ParentFont = False
    LabelPosition = lpLeft
    LabelSpacing = 3
    TabOrder = 0
  end
  object lePW: TLabeledEdit
    Left = 72
    Top = 216
    Width = 121
    Height = 21
    EditLabel.Caption = 'Password :'
    EditLabel.Color = 10840433
    EditLabel.Font.Charset = DEFAULT_CHARSET
    EditLabel.Font.Color = clWhite
    EditLabel.Font.Height = -11
    EditLabel.Font.Name = 'MS Sans Serif'
    EditLabel.Font.Style = []
    EditLabel.ParentColor = False
    EditLabel.ParentFont = False
    LabelPosition = lpLeft
    LabelSpacing = 3
    PasswordChar = '*'
    TabOrder = 1
  end
  object btUpgrade: TButton
    Left = 32
    Top = 248
    Width = 65
    Height = 25
    Caption = 'Upgrade'
    TabOrder = 2
    OnClick = btUpgradeClick
  end
  object btCancel: TButton
    Left = 120
    Top = 248
    Width = 75
    Height = 25
    Caption = 'Cancel'
    TabOrder = 3
    OnClick = btCancelClick
  end
  object stPer: TStaticText
    Left = 224
    Top = 264
    Width = 34
    Height = 17
    Alignment = taRightJustify
    AutoSize = False
    Color = 10840433
    Font.Charset = DEFAULT_CHARSET
    Font.Color = clWhite
    Font.Height = -11
    Font.Name = 'MS Sans Serif'
    Font.Style = []
    ParentColor = False
    ParentFont = False
    TabOrder = 4
  end
  object mm1: TMemo
    Left = 8
    Top = 56
    Width = 345
    Height = 105
    BorderStyle = bsNone
    Color = 10840433
    Ctl3D = False
    Font.Charset = ANSI_CHARSET
    Font.Color = clWhite
    Font.Height = -12
    Font.Name = 'Arial'
    Font.Style = []
    ParentFont = False
    ReadOnly = True
    TabOrder = 5
  end
  object btFinish: TButton
    Left = 72
    Top = 248
    Width = 75
    Height = 25
    Caption = 'OK'
    TabOrder = 6
    OnClick = btFinishClick
  end
  object tftp1: TIdTrivialFTP
    Port = 69
    ReceiveTimeout = 4000
    RequestedBlockSize = 1024
    OnWork = tftp1Work
    OnWorkEnd = tftp1WorkEnd
  end
  object IdAntiFreeze1: TIdAntiFreeze
    OnlyWhenIdle = False
  end
end
