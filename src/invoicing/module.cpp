// module invoicing
